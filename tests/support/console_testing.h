#pragma once
// The console of the unit tests: the screen model alone, keys from a queue, program
// starts that throw instead of starting anything. Production code never includes this.

#include <functional>
#include <string>
#include <string_view>

#include "common/console/console.h"
#include "common/console/screen.h"

/// Replaces the device by memory: keys come from `queue_keys`, run_program throws
/// ProgramStarted instead of starting anything, and a key wait on an empty queue throws
/// NoKeyQueued so that a test can never hang. Each call starts afresh: a new screen as
/// the program of `kind` starts with it, no keys, no beeps, no break pending. pause()
/// returns at once. run_program checks the name and its extension and closes every
/// channel, but does not look for the file. run_console_program keeps the memory
/// console: the reports go to the memory screen and their key prompt takes a queued key
/// (none queued: it goes on), and it returns the exit code.
void use_memory_console(ScreenKind kind, std::string_view module = "TALVENOR");
/// Forgets a memory console: the next run_console_program sets up the real device (a
/// test's child process that runs a program on the terminal).
void use_real_console();
/// Bytes as poll_key gives them: "\x00H" is the up arrow, "+" a plus.
void queue_keys(std::string_view keys);
const ScreenBuffer& memory_screen();
/// Calls `watcher` with the memory screen after every text written to it (nullptr:
/// none), so that a test sees each state of the screen, also one that the next text
/// overwrites. A new memory console forgets it.
void watch_memory_screen(std::function<void(const ScreenBuffer&)> watcher);
/// What frame_due() answers from now on (at first: true, every operation a frame), so
/// that a test sees what waits for a frame and what does not.
void set_memory_frames_due(bool due);
int beeps_heard();
/// As if Ctrl+Break were pressed now: the next console operation throws BreakRequested.
/// (A queued 03h byte is just a key: the memory console has no keyboard driver.)
void press_ctrl_break();
/// The last values given to set_background_register (6 bits each), 0,0,0 at the start.
struct BackgroundRegister {
  int red = 0, green = 0, blue = 0;
  bool operator==(const BackgroundRegister&) const = default;
};
BackgroundRegister memory_background_register();

struct ProgramStarted {
  std::string dos_path;  // as passed to run_program, ".EXE" added where it was missing
};
struct NoKeyQueued {};
