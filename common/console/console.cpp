#include "common/console/console.h"

#include <algorithm>
#include <functional>

#include "common/console/console_state.h"
#include "common/host/error.h"

namespace {

ConsoleState& the_state() { return console_state(); }

// A console operation outside run_console_program has no screen to go to.
ConsoleDevice& device() {
  auto& state = the_state();
  if (!state.device) fail(msg::kDeviceUnavailable);
  return *state.device;
}
ScreenBuffer& screen() { return the_state().screen; }

// The frame of every operation: a break noticed during the operation stops the run as
// soon as the operation has finished.
void finish_operation() {
  device().tick();
  check_interrupts();
}

}  // namespace

void on_termination(std::function<void(int)> ending) { the_state().on_termination = std::move(ending); }

void move_cursor(int row, int column) {
  check_interrupts();
  screen().move_cursor(row, column);
  finish_operation();
}

void set_colours(int foreground, int background) {
  check_interrupts();
  screen().set_colours(foreground, background);
  finish_operation();
}

void put_text(std::string_view text, bool line_end) {
  check_interrupts();
  device().before_output();
  screen().put_text(text, line_end);
  device().text_written(text, line_end);
  finish_operation();
}

namespace {

// Blanks from the cursor up to the next multiple of 8 columns, as the DOS console
// expands a tab; behind column 80 that is a whole tab stop on the next row.
std::string_view tab_blanks() {
  static constexpr std::string_view kBlanks = "        ";
  const int column = screen().cursor_column();
  return kBlanks.substr(0, static_cast<std::size_t>(8 - (column - 1) % 8));
}

void write_plain(std::string_view text, bool line_end) {
  screen().put_text(text, line_end);
  device().text_written(text, line_end);
}

}  // namespace

void put_console_text(std::string_view text, bool line_end) {
  check_interrupts();
  device().before_output();
  std::size_t plain_from = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c != '\r' && c != '\n' && c != '\b' && c != '\a' && c != '\t') continue;
    if (at > plain_from) write_plain(text.substr(plain_from, at - plain_from), false);
    plain_from = at + 1;
    switch (c) {
      case '\r':
        screen().carriage_return();
        device().control_written(c);
        break;
      case '\b':
        screen().backspace();
        device().control_written(c);
        break;
      case '\a':
        device().beep();
        device().control_written(c);
        break;
      case '\t': write_plain(tab_blanks(), false); break;
      default: write_plain({}, true); break;  // LF
    }
  }
  if (plain_from < text.size() || line_end) write_plain(text.substr(std::min(plain_from, text.size())), line_end);
  finish_operation();
}

void clear_screen() {
  check_interrupts();
  device().before_output();
  screen().clear_screen();
  finish_operation();
}

int char_at(int row, int column) {
  check_interrupts();
  const int code = screen().char_at(row, column);
  finish_operation();
  return code;
}

std::string poll_key() {
  check_interrupts();
  device().tick();
  auto key = device().poll_key();
  check_interrupts();
  return key ? key->text() : std::string();
}

std::string wait_key() {
  check_interrupts();
  const DosKey key = device().wait_key();
  check_interrupts();
  return key.text();
}

void beep() {
  check_interrupts();
  device().beep();
  finish_operation();
}

void pause(std::chrono::milliseconds duration) {
  check_interrupts();
  device().pause(duration);
  check_interrupts();
}

void present() {
  check_interrupts();
  device().present();
  check_interrupts();
}

bool frame_due() { return device().frame_due(); }

void set_frame_preparation(void (*prepare)()) { the_state().prepare_frame = prepare; }

void set_background_register(int red, int green, int blue) {
  check_interrupts();
  // The port takes a byte, of which the DAC keeps six bits.
  for (int value : {red, green, blue}) {
    if (value < 0 || value > 255) fail(msg::kIllegalFunctionCall);
  }
  device().set_background_register(red & 63, green & 63, blue & 63);
  finish_operation();
}

bool console_has_terminal() { return device().has_terminal(); }

void lend_keyboard(std::function<void(std::string_view)> keys) { device().lend_keyboard(std::move(keys)); }
