#include "cutorder/remove.h"

#include <string>

#include "common/console/console.h"
#include "common/console/program_start.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "cutorder/colours.h"
#include "cutorder/frame.h"
#include "cutorder/progress.h"
#include "cutorder/texts.h"

namespace {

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
  while (!at_end(channel::kCutsFile)) {
    progress.raise();
    read_cut(channel::kCutsFile, cut);
    if (!(cut.group_key() == key && cut.has_entry(chosen))) write_cut(channel::kReducedCutsFile, cut);
  }
  close_file(channel::kReducedCutsFile);
  close_file(channel::kCutsFile);

  replace_cuts_file(installation, temp_name::kReducedCutsFile);
  clear_progress();
}

}  // namespace

void delete_profile_cuts(const Installation& installation, std::int64_t chosen_position) {
  draw_separator(kFocusMessageRow);
  zhroma("kokkino");
  show_message(screen_texts().confirm_delete);
  if (wait_key() == "+") remove_entry_cuts(installation, chosen_position);
  run_program(installation.program("talvenor.exe"));
}
