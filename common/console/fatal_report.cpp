// How a program ends when it does not hand over: the fatal report (exit code 255) and
// Ctrl+Break (exit code 0), both with the DOS key prompt when the operator sits at the
// terminal.

#include "common/console/fatal_report.h"

#include "common/console/console.h"
#include "common/console/console_device.h"
#include "common/console/console_state.h"
#include "common/console/stream_devices.h"
#include "common/host/error.h"
#include "common/host/signals.h"
#include "common/records/record_channels.h"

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

}  // namespace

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
