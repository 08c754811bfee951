// The console of the unit tests: the screen model alone, keys from a queue.

#include <deque>
#include <functional>

#include "common/console/console.h"
#include "common/console/console_device.h"
#include "common/console/console_state.h"
#include "common/host/signals.h"
#include "common/records/record_channels.h"
#include "tests/support/console_testing.h"

namespace {

class MemoryDevice : public ConsoleDevice {
 public:
  std::optional<DosKey> poll_key() override {
    if (queued_.empty()) return std::nullopt;
    DosKey key = plain(queued_.front());
    queued_.pop_front();
    if (key.code == 0) {
      // A lone 0 at the end of the queue still reads as an (unknown) extended key.
      key = extended(queued_.empty() ? scan::kUnknown : queued_.front());
      if (!queued_.empty()) queued_.pop_front();
    }
    return key;
  }

  DosKey wait_key() override {
    if (auto key = poll_key()) return *key;
    throw NoKeyQueued{};
  }
  // The report empties the keyboard buffer before its prompt; a test that queued a key
  // for the prompt means that key, so the memory console keeps it. With none queued
  // the prompt goes on, and there is no pause to wait.
  void wait_prompt_key() override { poll_key(); }

  void text_written(std::string_view, bool) override {
    if (watcher_) watcher_(console_state().screen);
  }

  [[noreturn]] void start_program(const std::string& dos_name) override {
    close_all_channels_quietly();
    throw ProgramStarted{dos_name};
  }

  bool frame_due() override { return frames_due_; }
  void pause(std::chrono::milliseconds) override {}
  void beep() override { ++beeps_; }
  void set_background_register(int red, int green, int blue) override {
    register_ = BackgroundRegister{red, green, blue};
  }
  bool report_on_screen() const override { return true; }
  bool prompt_allowed() const override { return true; }

  void queue(std::string_view bytes) {
    for (char c : bytes) queued_.push_back(static_cast<unsigned char>(c));
  }
  int beeps() const { return beeps_; }
  BackgroundRegister background_register() const { return register_; }
  void watch(std::function<void(const ScreenBuffer&)> watcher) { watcher_ = std::move(watcher); }
  void set_frames_due(bool due) { frames_due_ = due; }

 private:
  std::deque<unsigned char> queued_;
  int beeps_ = 0;
  BackgroundRegister register_;
  std::function<void(const ScreenBuffer&)> watcher_;
  bool frames_due_ = true;
};

MemoryDevice& memory_device() {
  auto& state = console_state();
  auto* device = dynamic_cast<MemoryDevice*>(state.device.get());
  if (device == nullptr) {
    use_memory_console(state.kind, state.module);
    device = static_cast<MemoryDevice*>(state.device.get());
  }
  return *device;
}

}  // namespace

// A test that never chose a console still gets one that cannot hang.
[[maybe_unused]] const bool g_memory_console_at_start = [] {
  use_memory_console(ScreenKind::text);
  return true;
}();

void use_memory_console(ScreenKind kind, std::string_view module) {
  auto& state = console_state();
  if (state.device) state.device->release();
  state.kind = kind;
  state.module = std::string(module);
  state.screen = initial_screen(kind);
  state.device = std::make_unique<MemoryDevice>();
  state.in_report = false;
  clear_break_request();
}

void use_real_console() {
  auto& state = console_state();
  if (state.device) state.device->release();
  state.device.reset();
  clear_break_request();
}

void queue_keys(std::string_view keys) { memory_device().queue(keys); }

const ScreenBuffer& memory_screen() { return console_state().screen; }

void watch_memory_screen(std::function<void(const ScreenBuffer&)> watcher) {
  memory_device().watch(std::move(watcher));
}

void set_memory_frames_due(bool due) { memory_device().set_frames_due(due); }

int beeps_heard() { return memory_device().beeps(); }

void press_ctrl_break() { request_break(); }

BackgroundRegister memory_background_register() { return memory_device().background_register(); }
