#include "cutorder/rearrange.h"

#include <string>

#include "common/records.h"
#include "cutorder/progress.h"
#include "cutorder/texts.h"

namespace {

void split_cuts(const Installation& installation, const std::string& key, const Entry& chosen,
                ProgressCounter& progress) {
  Cut cut;
  open_file(installation.cuts_file(), channel::kCutsFile, FileMode::reading);
  open_file(installation.temporary_file(temp_name::kMovedCuts), channel::kMovedCuts,
            FileMode::writing);
  open_file(installation.temporary_file(temp_name::kRemainingCuts), channel::kRemainingCuts,
            FileMode::writing);
  while (!at_end(channel::kCutsFile)) {
    progress.raise();
    read_cut(channel::kCutsFile, cut);
    const bool moved = cut.group_key() == key && cut.has_entry(chosen);
    write_cut(moved ? channel::kMovedCuts : channel::kRemainingCuts, cut);
  }
  close_file(channel::kRemainingCuts);
  close_file(channel::kMovedCuts);
  close_file(channel::kCutsFile);
}

void copy_fields(int from, int to, std::string& field, ProgressCounter* progress) {
  while (!at_end(from)) {
    if (progress != nullptr) progress->raise();
    read_field(from, field);
    write_field(to, field);
  }
}

void join_cuts(const Installation& installation, ProgressCounter& progress) {
  std::string field;
  open_file(installation.temporary_file(temp_name::kMovedCuts), channel::kMovedCuts,
            FileMode::reading);
  open_file(installation.temporary_file(temp_name::kRemainingCuts), channel::kRemainingCuts,
            FileMode::reading);
  open_file(installation.temporary_file(temp_name::kNewCutsFile), channel::kNewCutsFile,
            FileMode::writing);
  copy_fields(channel::kMovedCuts, channel::kNewCutsFile, field, &progress);
  copy_fields(channel::kRemainingCuts, channel::kNewCutsFile, field, nullptr);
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
  split_cuts(installation, key, chosen, progress);
  join_cuts(installation, progress);
  replace_cuts_file(installation, temp_name::kNewCutsFile);
  clear_progress();
}
