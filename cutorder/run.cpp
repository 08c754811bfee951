/*
 * Leads from finding the installation to starting the next program. The lock comes before any
 * drawing or preparing, the list is prepared before the selection reads it, and the chosen
 * position decides whether the cuts file is rewritten.
 */
#include "cutorder/run.h"

#include <string>

#include "common/console/console.h"
#include "common/console/program_start.h"
#include "common/install/install.h"
#include "common/install/install_lock.h"
#include "cutorder/colours.h"
#include "cutorder/cuts.h"
#include "cutorder/frame.h"
#include "cutorder/prepare.h"
#include "cutorder/rearrange.h"
#include "cutorder/select.h"

void run_cut_order() {
  const Installation installation = find_installation();
  lock_installation(installation);
  zhroma("prasino");
  draw_frame();
  prepare_cut_list(installation);
  const std::int64_t chosen_position = select_profile(installation);
  // Position 1 is the entry of the file's first cut: its cuts already come first.
  if (chosen_position > 1) rearrange_cuts_file(installation, chosen_position);
  move_cursor(1, 1);
  std::string lumora;
  get_parameter(installation.data_folder, "lumora", lumora);
  // A program start does not return, so the next line is reached only for other values.
  if (lumora == "1") run_program(installation.program("lumorax.exe"));
  run_program(installation.program("vintor.exe"));
}
