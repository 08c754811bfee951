#pragma once
// A program's run on the console, from the first screen to its exit code: the fatal
// report and Ctrl+Break end it.

#include <functional>
#include <string_view>

#include "common/console/console.h"

/// Runs a program's body on the console: sets up the device for `kind`, catches the
/// one BasicError and ends with the fatal report for `module` ("TALVENOR", "ELVOR038"),
/// exit code 255; Ctrl+Break ends with "*Break*" and exit code 0. The body normally
/// ends in run_program and never returns; if it returns the exit code is 0. Returns the
/// exit code (main returns it), with the terminal given back as it was found. SIGTERM,
/// SIGHUP and SIGQUIT end the process at the next console operation, every channel
/// closed and the terminal given back; SIGTSTP suspends it the same way.
int run_console_program(ScreenKind kind, std::string_view module, const std::function<void()>& body);
