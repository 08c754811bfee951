#pragma once
// The one console state of the process: the screen model, the device behind it, and
// the check for Ctrl+Break and termination signals that every operation makes. Only
// the console's own files include this.

#include <functional>
#include <memory>
#include <string>

#include "common/console/console.h"
#include "common/console/console_device.h"
#include "common/console/screen.h"

struct ConsoleState {
  ScreenKind kind = ScreenKind::text;
  std::string module = "TALVENOR";
  ScreenBuffer screen{25};
  /// None outside a run; a device already set when a run starts (a test's) is kept.
  std::unique_ptr<ConsoleDevice> device;
  /// Set while the fatal report or the break report runs: Ctrl+Break no longer stops.
  bool in_report = false;
  /// Set while a termination signal ends the process: output that cannot go out at
  /// once is not waited for.
  bool ending = false;
  /// What a termination signal does before the process ends (on_termination).
  std::function<void(int signal_number)> on_termination;
  /// See set_frame_preparation.
  void (*prepare_frame)() = nullptr;
};

ConsoleState& console_state();

/// The screen that a program of `kind` starts with.
ScreenBuffer initial_screen(ScreenKind kind);

/// Called at the start and end of every console operation: Ctrl+Break throws
/// BreakRequested; termination signals end the process with the terminal restored
/// (the state's termination hook first).
void check_interrupts();
