#pragma once
// The console's device on a real terminal. Only the console's own files include this.

#include <memory>

#include "common/console/console_device.h"
#include "common/console/console_state.h"

/// The terminal on /dev/tty, or nullptr when there is none.
std::unique_ptr<ConsoleDevice> make_terminal_device(ConsoleState& state);
