#pragma once
// Inside the console: the device behind the screen model (the terminal, standard
// output, none, or a test's memory). Only the console's own files include this.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/console/console.h"
#include "common/console/keys.h"
#include "common/console/screen.h"

/// Where the screen goes and where keys come from.
class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;

  /// Before a text or a clear reaches the screen: the device without a screen fails.
  virtual void before_output() {}
  /// After a text reached the screen model (standard output prints it as lines).
  virtual void text_written(std::string_view text, bool line_end) {
    (void)text;
    (void)line_end;
  }
  /// A control byte of put_console_text (CR, BS, BEL) that the screen has acted on:
  /// standard output passes it on as it is.
  virtual void control_written(char control) { (void)control; }
  /// See lend_keyboard.
  virtual void lend_keyboard(std::function<void(std::string_view)> keys) { (void)keys; }
  /// Between operations: acts on signals and typed bytes, and presents the screen if it
  /// changed and the last present is long enough ago. Cheap when there is nothing to do.
  virtual void tick() {}
  /// Whether the next tick would send a changed screen (see frame_due in console.h).
  virtual bool frame_due() { return true; }
  /// Sends the screen now.
  virtual void present() {}

  virtual std::optional<DosKey> poll_key() = 0;
  virtual DosKey wait_key() = 0;
  virtual void pause(std::chrono::milliseconds duration) = 0;
  /// The key wait of the reports' "Hit any key" prompt: keys typed before it, and during
  /// a short pause after the prompt is shown, do not count; then one key, not shown. Only
  /// a device with a keyboard (prompt_allowed) is asked.
  virtual void wait_prompt_key() { wait_key(); }
  virtual void beep() {}
  /// Colour register 0 (6-bit values), presented at once.
  virtual void set_background_register(int red, int green, int blue) { (void)red, (void)green, (void)blue; }

  virtual bool has_terminal() const { return false; }
  /// Whether the fatal report goes through the screen (standard output is the terminal).
  virtual bool report_on_screen() const = 0;
  /// Whether the report's key prompt is shown (standard input and output are the terminal).
  virtual bool prompt_allowed() const = 0;

  /// Gives the terminal back as it was found (before exec and exit); `reacquire` takes
  /// it again (an exec that failed). Both may run more than once.
  virtual void release() {}
  virtual void reacquire() {}
  /// Whatever must reach standard output before the report's bytes.
  virtual void flush_output() {}
  /// The report's line (or "*Break*") has gone into the screen model. A device that
  /// may not show it (a terminal too small for the screen shows a notice instead) keeps
  /// it, and writes it as plain text once the terminal is given back, unless the screen
  /// with it was shown after all: nobody leaves without having seen why.
  virtual void report_written(std::string_view bytes) { (void)bytes; }

  /// Starts the program file `dos_name` (its extension checked) in place of this
  /// program: presents the screen, closes every channel, gives the terminal back and
  /// execs the file. A start that fails takes the terminal again and fails.
  [[noreturn]] virtual void start_program(const std::string& dos_name);
};
