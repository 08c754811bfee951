#pragma once
// The console's devices without a terminal, and the standard streams that the reports
// fall back on. Only the console's own files include this.

#include <memory>
#include <string_view>

#include "common/console/console_device.h"

/// Without a terminal: the text screen fails at its first output; the graphics screen
/// prints its lines to standard output.
std::unique_ptr<ConsoleDevice> make_no_screen_device();
std::unique_ptr<ConsoleDevice> make_stdout_lines_device();

/// All of `bytes` to standard output, past any stdio buffer. False when standard output
/// refuses them, or has refused a write before (a pipe whose reader has gone).
bool write_standard_output(std::string_view bytes);
void write_standard_error(std::string_view bytes);
