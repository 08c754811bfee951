// The console of the unit tests: the screen model alone, keys from a queue.

#include <deque>

#include "common/console.h"
#include "common/console_device.h"
#include "common/signals.h"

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
    if (console_state().in_report) return plain(13);  // the report's prompt goes on
    throw NoKeyQueued{};
  }

  void pause(std::chrono::milliseconds) override {}
  void discard_typed_keys() override {
    // The report empties the keyboard buffer before its prompt; a test that queued a
    // key for the prompt means that key, so the memory console keeps it.
  }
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

 private:
  std::deque<unsigned char> queued_;
  int beeps_ = 0;
  BackgroundRegister register_;
};

MemoryDevice& memory_device() {
  auto& state = console_state();
  if (!state.memory) use_memory_console(state.kind, state.module);
  return static_cast<MemoryDevice&>(*state.device);
}

}  // namespace

std::unique_ptr<ConsoleDevice> make_memory_device() { return std::make_unique<MemoryDevice>(); }

void use_memory_console(ScreenKind kind, std::string_view module) {
  auto& state = console_state();
  if (state.device) state.device->release();
  state.kind = kind;
  state.module = std::string(module);
  state.screen = initial_screen(kind);
  state.device = make_memory_device();
  state.memory = true;
  state.memory_chosen = true;
  state.in_report = false;
  clear_break_request();
}

void use_real_console() {
  auto& state = console_state();
  state.memory_chosen = false;
  clear_break_request();
}

void queue_keys(std::string_view keys) { memory_device().queue(keys); }

const ScreenBuffer& memory_screen() { return console_state().screen; }

int beeps_heard() { return memory_device().beeps(); }

void press_ctrl_break() { request_break(); }

BackgroundRegister memory_background_register() { return memory_device().background_register(); }
