// A program's run on the console: the device set up for it, the one BasicError and
// Ctrl+Break caught and reported, the terminal given back at every way out.

#include "common/console/console_program.h"

#include <cstdlib>
#include <exception>
#include <new>

#include "common/console/console_device.h"
#include "common/console/console_state.h"
#include "common/console/fatal_report.h"
#include "common/console/stream_devices.h"
#include "common/console/terminal_device.h"
#include "common/host/administrator_note.h"
#include "common/host/error.h"
#include "common/host/signals.h"

namespace {

// The note for the administrator goes to standard error once the terminal is given
// back, so that it stands below the report. Never fails: a standard error that is gone
// loses only the note.
void write_administrator_note() noexcept {
  const std::string note = take_administrator_note();
  if (note.empty()) return;
  try {
    write_standard_error(note + "\n");
  } catch (...) {
    // A break or a signal during the write: the report is out already, the note is not
    // worth a second failure.
  }
}

void restore_terminal_at_exit() {
  auto& state = console_state();
  if (state.device) state.device->release();
}

[[noreturn]] void restore_terminal_and_terminate() {
  restore_terminal_at_exit();
  std::abort();
}

void set_up_device(ConsoleState& state, ScreenKind kind) {
  state.screen = initial_screen(kind);
  // The handlers come first: a signal in the moment after the terminal went raw would
  // otherwise end the process by its default and leave the terminal raw.
  install_signal_handlers();
  state.device = make_terminal_device(state);
  if (!state.device) {
    state.device = kind == ScreenKind::graphics ? make_stdout_lines_device() : make_no_screen_device();
  }
  static bool hooks_installed = false;
  if (!hooks_installed) {
    // Ways out that bypass run_console_program still give the terminal back.
    std::atexit(restore_terminal_at_exit);
    std::set_terminate(restore_terminal_and_terminate);
    hooks_installed = true;
  }
}

}  // namespace

int run_console_program(ScreenKind kind, std::string_view module, const std::function<void()>& body) {
  auto& state = console_state();
  state.kind = kind;
  state.module = std::string(module);
  state.in_report = false;
  const bool own_device = state.device == nullptr;
  if (own_device) set_up_device(state, kind);

  int exit_code = 0;
  try {
    try {
      body();
      state.device->present();
    } catch (const std::bad_alloc&) {
      fail(msg::kOutOfMemory);
    }
  } catch (const BasicError& error) {
    exit_code = fatal_report(error.message());
  } catch (const BreakRequested&) {
    exit_code = break_report();
  }
  state.in_report = false;
  state.device->flush_output();
  if (own_device) {
    state.device->release();
    restore_signal_handlers();
    // Below the report, on the terminal given back: never inside the program's screen.
    write_administrator_note();
    state.device.reset();
  }
  return exit_code;
}
