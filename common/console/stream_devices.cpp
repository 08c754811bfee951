// The console without a terminal. The cut-order program cannot work without its
// screen and ends at its first output; the upgrade program reads no key and goes on,
// its texts becoming lines on standard output.

#include "common/console/stream_devices.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include "common/console/console_device.h"
#include "common/console/console_state.h"
#include "common/host/error.h"
#include "common/host/write_all.h"
#include "common/text/charset_glyphs.h"
#include "common/text/cp737.h"

namespace {

// Set once a write to standard output has failed (a pipe whose reader has gone, a full
// disk): what is left to say, the report, goes to standard error instead.
bool g_stdout_failed = false;

// How long one wait for a full pipe lasts before the signals are looked at again.
constexpr int kFullPipeStepMs = 100;
// A pipe on standard output whose reader has stopped reading must not hold the program
// for ever (a blocked write is restarted after every signal). So the write waits for
// room in steps, with `while_full` between them (false: give up with EAGAIN), and then
// writes no more than a pipe takes at once, which cannot block.
int write_without_hanging(int fd, std::string_view bytes, const std::function<bool()>& while_full) {
  while (!bytes.empty()) {
    pollfd room{fd, POLLOUT, 0};
    const int ready = ::poll(&room, 1, kFullPipeStepMs);
    if (ready <= 0) {
      if (!while_full()) return EAGAIN;
      continue;
    }
    const std::string_view piece = bytes.substr(0, PIPE_BUF);
    if (const int err = write_all(fd, piece)) return err;
    bytes.remove_prefix(piece.size());
  }
  return 0;
}

// A signal or Ctrl+Break still takes effect while the output is full; once a signal
// is ending the process, what is left is given up.
bool heed_interrupts() {
  check_interrupts();
  return !console_state().ending;
}

int write_stdout(std::string_view bytes) {
  std::fflush(stdout);
  const int err = write_without_hanging(STDOUT_FILENO, bytes, heed_interrupts);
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
    // Taken out first: a break while the output is full must not send the line twice.
    const std::string line = std::move(line_);
    line_.clear();
    const int err = write_stdout(line);
    if (err != 0) fail_errno(FileAction::write, err);
  }
  // The console's controls reach the output as they are, so that what shows the
  // output (a terminal, a viewer of the log) returns, backs up and beeps as the screen
  // would have.
  void control_written(char control) override { line_ += control; }
  // A text left without its line end still reaches the output before anything else.
  // This runs on the way out, where a failure can only be noted: the report then goes
  // to standard error.
  void flush_output() override {
    if (line_.empty()) return;
    line_ += '\n';
    const std::string line = std::move(line_);
    line_.clear();
    if (!g_stdout_failed) write_stdout(line);
  }
  void release() override { flush_output(); }

 private:
  std::optional<std::array<std::string, 256>> charset_glyphs_;
  std::string line_;
};

}  // namespace

bool write_standard_output(std::string_view bytes) { return !g_stdout_failed && write_stdout(bytes) == 0; }

void write_standard_error(std::string_view bytes) { write_without_hanging(STDERR_FILENO, bytes, heed_interrupts); }

std::unique_ptr<ConsoleDevice> make_no_screen_device() { return std::make_unique<NoScreenDevice>(); }
std::unique_ptr<ConsoleDevice> make_stdout_lines_device() { return std::make_unique<StdoutLinesDevice>(); }
