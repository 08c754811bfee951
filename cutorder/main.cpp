#include "common/console.h"
#include "cutorder/run.h"

int main() { return run_console_program(ScreenKind::text, "TALVENOR", run_cut_order); }
