/*
 * Opens missing standard descriptors first, lest later files take their numbers, then runs the
 * upgrade.
 */
#include "common/console.h"
#include "common/standard_descriptors.h"
#include "upgrade/run.h"

int main() {
  open_missing_standard_descriptors();
  return run_console_program(ScreenKind::graphics, "ELVOR038", run_upgrade);
}
