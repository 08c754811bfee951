#include "common/console.h"
#include "upgrade/run.h"

int main() { return run_console_program(ScreenKind::graphics, "ELVOR038", run_upgrade); }
