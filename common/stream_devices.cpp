// The console without a terminal. The cut-order program cannot work without its
// screen and ends at its first output; the upgrade program reads no key and goes on,
// its texts becoming lines on standard output.

#include <cerrno>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include "common/console_device.h"
#include "common/cp737.h"
#include "common/error.h"

namespace {

void write_stdout(std::string_view bytes) {
  std::fflush(stdout);
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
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
  void before_output() override {}
  void text_written(std::string_view text, bool line_end) override {
    line_ += cp737_to_utf8(text);
    if (!line_end) return;
    line_ += '\n';
    write_stdout(line_);
    line_.clear();
  }
  // A text left without its line end still reaches the output before anything else.
  void flush_output() override {
    if (line_.empty()) return;
    line_ += '\n';
    write_stdout(line_);
    line_.clear();
  }
  void release() override { flush_output(); }

 private:
  std::string line_;
};

}  // namespace

void write_standard_output(std::string_view bytes) { write_stdout(bytes); }

std::unique_ptr<ConsoleDevice> make_no_screen_device() { return std::make_unique<NoScreenDevice>(); }
std::unique_ptr<ConsoleDevice> make_stdout_lines_device() {
  return std::make_unique<StdoutLinesDevice>();
}
