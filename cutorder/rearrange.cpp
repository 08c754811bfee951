#include "cutorder/rearrange.h"

#include <string>

#include "common/records/record_bulk.h"
#include "common/records/record_cache_release.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "common/records/record_pieces.h"
#include "cutorder/progress.h"
#include "cutorder/texts.h"

namespace {

// Returns where the remaining cuts can be copied in pieces (common/record_pieces.h), and
// leaves the cuts file open, read to its end.
PlainPieces split_cuts(const Installation& installation, const std::string& key, const Entry& chosen,
                       ProgressCounter& progress) {
  PlainPieces remaining_pieces;
  Cut cut;
  open_file(cuts_file(installation), channel::kCutsFile, FileMode::reading);
  // The two are read back at once, from the page cache; only anadiat3 must reach the disk.
  open_file(installation.temporary_file(temp_name::kMovedCuts), channel::kMovedCuts, FileMode::writing,
            FileUse::work_file);
  open_file(installation.temporary_file(temp_name::kRemainingCuts), channel::kRemainingCuts, FileMode::writing,
            FileUse::work_file);
  while (!at_end(channel::kCutsFile)) {
    progress.raise();
    read_cut(channel::kCutsFile, cut);
    if (cut.group_key() == key && cut.has_entry(chosen)) {
      write_cut(channel::kMovedCuts, cut);
    } else {
      remaining_pieces.record_starts(bytes_written(channel::kRemainingCuts), cut.fields.written_plain());
      write_cut(channel::kRemainingCuts, cut);
    }
  }
  remaining_pieces.file_ends(bytes_written(channel::kRemainingCuts));
  close_file(channel::kRemainingCuts);
  close_file(channel::kMovedCuts);
  return remaining_pieces;
}

// Each field counts once, as it did when each went through read_field; the plain ones
// whole in the buffer go across as bytes, the rest (and each refill or flush) one by one.
void copy_counted_fields(int from, int to, ProgressCounter& progress) {
  std::string field;
  while (!at_end(from)) {
    for (std::size_t copied = copy_plain_fields_as_records(from, to); copied > 0; --copied) progress.raise();
    if (at_end(from)) break;
    progress.raise();
    read_field(from, field);
    write_field(to, field);
  }
}

void join_cuts(const Installation& installation, const PlainPieces& remaining_pieces, ProgressCounter& progress) {
  open_file(installation.temporary_file(temp_name::kMovedCuts), channel::kMovedCuts, FileMode::reading);
  open_file(installation.temporary_file(temp_name::kRemainingCuts), channel::kRemainingCuts, FileMode::reading);
  open_file(installation.temporary_file(temp_name::kNewCutsFile), channel::kNewCutsFile, FileMode::writing,
            FileUse::new_copy);
  copy_counted_fields(channel::kMovedCuts, channel::kNewCutsFile, progress);
  // Not counted, so nothing needs to be seen between two fields: in pieces made by
  // helper threads as far as they can, then one bulk copy of the rest.
  copy_plain_pieces_as_records(channel::kRemainingCuts, channel::kNewCutsFile, remaining_pieces.bounds());
  copy_fields_as_records(channel::kRemainingCuts, channel::kNewCutsFile);
  close_file(channel::kNewCutsFile);
  close_file(channel::kRemainingCuts);
  close_file(channel::kMovedCuts);
}

}  // namespace

void rearrange_cuts_file(const Installation& installation, std::int64_t chosen_position) {
  show_work_screen(screen_texts().rearranging);
  ProgressCounter progress;
  const std::string key = first_group_key(installation);
  const Entry chosen = entry_at_position(installation, chosen_position).entry;
  const PlainPieces remaining_pieces = split_cuts(installation, key, chosen, progress);
  {
    // The old cuts file has been read for the last time: the new one, which the join
    // writes, takes its memory.
    CacheRelease old_cuts(channel::kCutsFile);
    old_cuts.read_all();
    close_file(channel::kCutsFile);
    join_cuts(installation, remaining_pieces, progress);
  }
  replace_cuts_file(installation, temp_name::kNewCutsFile);
  clear_progress();
}
