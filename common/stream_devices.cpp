// The console without a terminal. The cut-order program cannot work without its
// screen and ends at its first output; the upgrade program reads no key and goes on,
// its texts becoming lines on standard output.

#include <array>
#include <cstdio>
#include <optional>
#include <thread>
#include <unistd.h>

#include "common/charset_glyphs.h"
#include "common/console_device.h"
#include "common/cp737.h"
#include "common/error.h"
#include "common/write_all.h"

namespace {

// Set once a write to standard output has failed (a pipe whose reader has gone, a full
// disk): what is left to say, the report, goes to standard error instead.
bool g_stdout_failed = false;

int write_stdout(std::string_view bytes) {
  std::fflush(stdout);
  const int err = write_all(STDOUT_FILENO, bytes);
  if (err != 0) g_stdout_failed = true;
  return err;
}

class NoScreenDevice : public ConsoleDevice {
 public:
  void before_output() override { fail(msg::kDeviceUnavailable); }
  std::optional<DosKey> poll_key() override { fail(msg::kDeviceUnavailable); }
  DosKey wait_key() override { fail(msg::kDeviceUnavailable); }
  void pause(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
  bool report_on_screen() const override { return false; }
  bool prompt_allowed() const override { return false; }
};

class StdoutLinesDevice : public NoScreenDevice {
 public:
  StdoutLinesDevice() {
    // A terminal on standard output (not this process's controlling one, or there
    // would be a screen) gets the texts in the locale's charset, as a screen would: in
    // an 8-bit charset UTF-8 would bring it bytes 80h-9Fh, its C1 controls. A file or a
    // pipe gets UTF-8.
    if (!isatty(STDOUT_FILENO)) return;
    const std::string charset = locale_charset();
    if (!is_utf8_charset(charset)) charset_glyphs_ = charset_glyphs(charset);
  }

  void before_output() override {}
  // Standard output is this program's console: a line it does not take is a failed
  // console operation, which ends the program ("Device I/O error" for a closed pipe).
  void text_written(std::string_view text, bool line_end) override {
    if (charset_glyphs_) {
      for (char c : text) line_ += (*charset_glyphs_)[static_cast<unsigned char>(c)];
    } else {
      line_ += cp737_to_utf8(text);
    }
    if (!line_end) return;
    line_ += '\n';
    const int err = write_stdout(line_);
    line_.clear();
    if (err != 0) fail_errno(FileAction::write, err);
  }
  // A text left without its line end still reaches the output before anything else.
  // This runs on the way out, where a failure can only be noted: the report then goes
  // to standard error.
  void flush_output() override {
    if (line_.empty()) return;
    line_ += '\n';
    if (!g_stdout_failed) write_stdout(line_);
    line_.clear();
  }
  void release() override { flush_output(); }

 private:
  std::optional<std::array<std::string, 256>> charset_glyphs_;
  std::string line_;
};

}  // namespace

bool write_standard_output(std::string_view bytes) { return !g_stdout_failed && write_stdout(bytes) == 0; }

void write_standard_error(std::string_view bytes) { write_all(STDERR_FILENO, bytes); }

std::unique_ptr<ConsoleDevice> make_no_screen_device() { return std::make_unique<NoScreenDevice>(); }
std::unique_ptr<ConsoleDevice> make_stdout_lines_device() {
  return std::make_unique<StdoutLinesDevice>();
}
