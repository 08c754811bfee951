// How a program ends when it does not hand over: the fatal report (exit code 255) and
// Ctrl+Break (exit code 0), both with the DOS key prompt when the operator sits at the
// terminal.

#include <cstdlib>
#include <exception>
#include <new>

#include "common/administrator_note.h"
#include "common/console.h"
#include "common/console_device.h"
#include "common/error.h"
#include "common/records.h"
#include "common/signals.h"

namespace {

// The report's bytes: through the screen when standard output is the terminal (CR LF
// there is a line end, and may scroll the print area as on DOS), else as they are.
// `why` is the report's own text, as against the key prompt around it.
void write_report(std::string_view bytes, bool why = true) {
  auto& state = console_state();
  if (!state.device->report_on_screen()) {
    // The terminal still shows the screen up to the failure, whatever standard output is.
    state.device->present();
    state.device->flush_output();
    if (!write_standard_output(bytes)) {
      // Standard output is gone; standard error may be the terminal. Given back first,
      // the terminal shows the report at the program's cursor, in its own modes. A
      // report cut off in the middle would be no report: all of it goes there.
      state.device->release();
      write_standard_error(bytes);
    }
    return;
  }
  const std::string_view all = bytes;
  for (;;) {
    const auto line_end = bytes.find("\r\n");
    if (line_end == std::string_view::npos) {
      if (!bytes.empty()) state.screen.put_text(bytes, false);
      break;
    }
    state.screen.put_text(bytes.substr(0, line_end), true);
    bytes.remove_prefix(line_end + 2);
  }
  if (why) state.device->report_written(all);
  state.device->present();
}

void key_prompt() {
  auto& state = console_state();
  if (!state.device->prompt_allowed()) return;
  write_report("\r\nHit any key to return to system", false);
  state.device->wait_prompt_key();
  write_report("\r\n", false);
}

int fatal_report(std::string_view message) {
  auto& state = console_state();
  state.in_report = true;
  write_report(fatal_report_text(message, state.module));
  close_all_channels_quietly();
  key_prompt();
  return 255;
}

int break_report() {
  auto& state = console_state();
  state.in_report = true;
  clear_break_request();
  write_report("*Break*");
  close_all_channels_quietly();
  key_prompt();
  return 0;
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
