#include "upgrade/run.h"

#include "common/console/console.h"
#include "common/console/program_start.h"
#include "common/host/error.h"
#include "common/install/install.h"
#include "common/install/install_lock.h"
#include "upgrade/parameters.h"
#include "upgrade/replace.h"
#include "upgrade/texts.h"

UpgradeHost console_upgrade_host() {
  return UpgradeHost{console_command_runner(),
                     [](int red, int green, int blue) { set_background_register(red, green, blue); },
                     &steady_fade_clock(), console_has_terminal()};
}

void run_upgrade() { run_upgrade_with(console_upgrade_host()); }

void run_upgrade_with(const UpgradeHost& host) {
  if (host.fades) fade_in(host.colour_register, *host.clock);
  put_text("", true);
  put_text(start_message(), true);

  // The lock comes before the first file of the installation is touched: a second
  // upgrade stops here, with the release and the parameter file left to the first one.
  const Installation installation = find_installation();
  lock_installation(installation);
  remove_leftover_copies_in_root(installation);
  bool every_file_installed = true;
  for (const std::string_view name : kProgramList) {
    if (!replace_program(installation, name, host.run)) every_file_installed = false;
  }
  // A release is recorded only when it is installed whole. After a file that the root did
  // not take, the release stays unrecorded, its archives and this program stay for the
  // next attempt, and the run ends as every failure does: with the report (exit 255),
  // not by handing over to a suite that has not been upgraded.
  if (!every_file_installed) {
    put_text(release_not_recorded_message(), true);
    fail(msg::kAccessError);
  }
  update_parameters(installation, host.run);

  put_text("", true);
  put_text(end_message(), true);
  if (host.fades) fade_out(host.colour_register, *host.clock);

  // In the current folder, not the root: the program's own files where it was started.
  host.run("del elvor*.*");
  run_program(installation.program("dulmenir.exe"));
}
