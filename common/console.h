#pragma once
// The operations that the programs call: the screen, the keyboard, program starts,
// command lines, the fatal report and Ctrl+Break. The screen model (ScreenBuffer) is
// the truth; the device behind it is the real terminal, standard output (the upgrade
// program without a terminal), nothing (the cut-order program without a terminal:
// "Device unavailable" at the first output) or memory (unit tests).

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "common/screen.h"

enum class ScreenKind {
  text,      // 80x25, background shown modulo 8 (the cut-order program)
  graphics,  // 80x30, colour 15 on colour 0, colour 0 from the background register
};

/// Runs a program's body on the console: sets up the device for `kind`, catches the
/// one BasicError and ends with the fatal report for `module` ("TALVENOR", "ELVOR038"),
/// exit code 255; Ctrl+Break ends with "*Break*" and exit code 0. The body normally
/// ends in run_program and never returns; if it returns the exit code is 0. Returns the
/// exit code (main returns it), with the terminal given back as it was found. SIGTERM,
/// SIGHUP and SIGQUIT end the process at the next console operation, every channel
/// closed and the terminal given back; SIGTSTP suspends it the same way.
int run_console_program(ScreenKind kind, std::string_view module, const std::function<void()>& body);

void move_cursor(int row, int column);
void set_colours(int foreground, int background);
void put_text(std::string_view text, bool line_end);
void clear_screen();
int char_at(int row, int column);

/// "" when no key waits; else one byte, or for an extended key two: 0 and the scan code.
std::string poll_key();
/// Polls until a key comes (blocking on the terminal between polls, never spinning).
std::string wait_key();
void beep();
/// Waits `duration` or until a key is pressed (the key stays unread).
void pause(std::chrono::milliseconds duration);

/// Sends the screen to the device now. Output operations present by themselves at
/// most about 30 times a second; a key wait, pause and program start present first.
void present();

/// The upgrade program's background colour register (colour 0), 6-bit intensities.
void set_background_register(int red, int green, int blue);

/// ".EXE" is added to a name without extension; only .EXE and .COM may be started
/// ("Bad file mode"); a missing file is "File not found". Presents the screen, restores
/// the terminal, closes every channel and execs the file in place of this program.
[[noreturn]] void run_program(std::string_view dos_path);

/// Runs a command line of at most 124 bytes ("Illegal function call" beyond) through
/// COMSPEC when it is set (as the arguments "/C" and the line, no shell in between),
/// else through the built-in interpreter of copy and del. Its outcome is not looked at.
void run_command(std::string_view line);

/// Thrown by a console operation that notices Ctrl+Break; run_console_program catches
/// it. Deliberately not a std::exception, so that no catch of library errors swallows it.
struct BreakRequested {};

/// Whether the upgrade program has a terminal (else its texts go to standard output).
bool console_has_terminal();

// ---- For unit tests: an in-memory console -------------------------------------------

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
