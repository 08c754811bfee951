/*
 * Asks for a confirming key and, on "+", copies the cuts file without the chosen entry's cuts and
 * puts the copy in its place. The working group's key and the chosen entry are read first, since
 * every cut is tested against these two. Whatever the key, control leaves through a program start.
 */
#include "cutorder/remove.h"

#include <string>

#include "common/console/console.h"
#include "common/console/program_start.h"
#include "common/records/record_cache_release.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "common/records/record_reading_in_pieces.h"
#include "cutorder/colours.h"
#include "cutorder/frame.h"
#include "cutorder/progress.h"
#include "cutorder/texts.h"

namespace {

// The deletion's pass on helper threads (common/records/record_reading_in_pieces.h): each
// cut kept goes into its five lines there, as write_cut writes plain fields.
class KeptCuts : public RecordsInPieces {
 public:
  // Holds a view of the key and references to the entry and the counter, so all three must outlive
  // the object.
  KeptCuts(std::string_view key, const Entry& chosen, ProgressCounter& progress)
      : key_(key), chosen_(chosen), progress_(progress) {}

  // A cut is dropped only when both tests hold: the same entry in another group is kept. This runs
  // on helper threads, so it changes no member; the counter is raised in piece_written instead.
  MadeRecord make(const FieldsView& cut, char* out) const override {
    if (cut_text(cut, cut_field::kGroupKey) == key_ && has_entry(cut, chosen_)) return {};
    return {0, static_cast<std::uint32_t>(put_plain_cut(cut, out))};
  }

  void piece_written(std::span<const MadeRecord> cuts) override {
    for (std::size_t i = 0; i < cuts.size(); ++i) progress_.raise();
  }

 private:
  const std::string_view key_;
  const Entry& chosen_;
  ProgressCounter& progress_;
};

void remove_entry_cuts(const Installation& installation, std::int64_t chosen_position) {
  zhroma("prasino");
  show_progress_label();
  ProgressCounter progress;
  const std::string key = first_group_key(installation, &progress);
  const Entry chosen = entry_at_position(installation, chosen_position).entry;

  Cut cut;
  open_file(cuts_file(installation), channel::kCutsFile, FileMode::reading);
  open_file(installation.temporary_file(temp_name::kReducedCutsFile), channel::kReducedCutsFile, FileMode::writing,
            FileUse::new_copy);
  {
    // The old cuts file is read for the last time: the new one takes its memory.
    CacheRelease old_cuts(channel::kCutsFile);
    KeptCuts kept(key, chosen, progress);
    const int to[] = {channel::kReducedCutsFile};
    read_records_in_pieces(channel::kCutsFile, to, kCutFields, kept, PieceReading{.release_behind = &old_cuts});
    // Takes whatever cuts the pass in pieces has left on the channel, with the same test, so that
    // a cut is judged alike on either path.
    while (!at_end(channel::kCutsFile)) {
      progress.raise();
      read_cut(channel::kCutsFile, cut);
      if (!(cut.group_key() == key && cut.has_entry(chosen))) write_cut(channel::kReducedCutsFile, cut);
    }
    close_file(channel::kReducedCutsFile);
    close_file(channel::kCutsFile);
  }

  // Must follow the closing of both channels, so that the new file is complete before it replaces
  // the old one.
  replace_cuts_file(installation, temp_name::kReducedCutsFile);
  clear_progress();
}

}  // namespace

void delete_profile_cuts(const Installation& installation, std::int64_t chosen_position) {
  draw_separator(kFocusMessageRow);
  zhroma("kokkino");
  show_message(screen_texts().confirm_delete);
  // Any other key, Enter for example, skips the removal and goes straight to the program start.
  if (wait_key() == "+") remove_entry_cuts(installation, chosen_position);
  run_program(installation.program("talvenor.exe"));
}
