#include "common/console.h"
#include "common/standard_descriptors.h"
#include "cutorder/run.h"

int main() {
  open_missing_standard_descriptors();
  return run_console_program(ScreenKind::text, "TALVENOR", run_cut_order);
}
