#include "common/console/console_state.h"

#include <unistd.h>
#include <csignal>
#include <functional>

#include "common/host/interruption.h"
#include "common/host/signals.h"
#include "common/host/temporary_files.h"
#include "common/records/record_channels.h"

namespace {

void check_between_buffers();

// Every console operation looks the state up several times: here that is inline.
inline ConsoleState& the_state() {
  // No device until run_console_program sets up the real one (or a test its own).
  static ConsoleState state = [] {
    set_interruption_check(check_between_buffers);
    return ConsoleState{};
  }();
  return state;
}

// Long work in the record layer and the built-in copy: what the console does between two
// of its operations, so that the progress count is shown and the keyboard and the
// signals are heard however long one field or one copy takes.
void check_between_buffers() {
  if (auto* device = the_state().device.get()) device->tick();
  check_interrupts();
}

}  // namespace

ConsoleState& console_state() { return the_state(); }

ScreenBuffer initial_screen(ScreenKind kind) {
  if (kind == ScreenKind::text) return ScreenBuffer(25);
  // The graphics mode starts blank in colour 0, white text.
  ScreenBuffer screen(30);
  screen.set_colours(15, 0);
  screen.clear_all();
  return screen;
}

void check_interrupts() {
  // Twice in every operation: the state is looked up only once there is something to do.
  if (int signal_number = take_termination_signal(); signal_number != 0) {
    if (auto& hook = the_state().on_termination) {
      // Taken out first: it runs once, even if it is itself interrupted.
      const std::function<void(int)> ending = std::move(hook);
      hook = nullptr;
      ending(signal_number);
    }
    // Between two operations, so every file is as a statement left it; a work file of
    // the operation under way (this ends it without unwinding) goes.
    close_all_channels_quietly();
    remove_temporary_files();
    the_state().ending = true;
    if (auto* device = the_state().device.get()) device->release();
    restore_signal_handlers();
    std::raise(signal_number);
    _exit(128 + signal_number);
  }
  if (break_requested() && !the_state().in_report) throw BreakRequested{};
}
