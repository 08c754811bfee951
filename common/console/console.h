#pragma once
// The operations that the programs call: the screen and the keyboard (a run on the
// console: console_program.h; program starts: program_start.h). The screen model (ScreenBuffer) is
// the truth; the device behind it is the real terminal, standard output (the upgrade
// program without a terminal), nothing (the cut-order program without a terminal:
// "Device unavailable" at the first output) or memory (unit tests).

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "common/console/screen.h"

enum class ScreenKind {
  text,      // 80x25, background shown modulo 8 (the cut-order program)
  graphics,  // 80x30, colour 15 on colour 0, colour 0 from the background register
};

void move_cursor(int row, int column);
void set_colours(int foreground, int background);
void put_text(std::string_view text, bool line_end);
/// As put_text, for what a program prints on the DOS console: CR returns to column 1
/// of the cursor's row, LF is a line end, BS moves back one column (not past column 1),
/// BEL beeps and TAB writes blanks up to the next multiple of 8 columns. Every other
/// byte shows as its glyph.
void put_console_text(std::string_view text, bool line_end);
void clear_screen();
int char_at(int row, int column);

/// "" when no key waits; else one byte, or for an extended key two: 0 and the scan code.
/// One of the console's operations, which the system's programs are written against,
/// although neither program calls it today: their key waits block in wait_key, which
/// gives the same key without spinning.
std::string poll_key();
/// Polls until a key comes (blocking on the terminal between polls, never spinning).
std::string wait_key();
void beep();
/// Waits `duration` or until a key is pressed (the key stays unread).
void pause(std::chrono::milliseconds duration);

/// Sends the screen to the device now. Output operations present by themselves at
/// most about 30 times a second; a key wait, pause and program start present first.
void present();

/// Whether a frame would go to the device if the screen changed now. Output that only
/// shows how long work goes on (the progress counter) may wait for it: between frames
/// nobody sees the screen, and the frame then shows it as if it had been written all
/// along. Cheap (no key, signal or break is looked at); always true without a terminal.
bool frame_due();

/// `prepare` (nullptr: none) runs whenever the console's pacing is about to send a frame,
/// with the console's operations at its disposal: output that waits for frame_due()
/// comes up to date there, also while a long read goes on without any output at all.
void set_frame_preparation(void (*prepare)());

/// The upgrade program's background colour register (colour 0), 6-bit intensities.
void set_background_register(int red, int green, int blue);

/// While a command runs on a terminal of its own: what is typed goes to `keys` as the
/// terminal sent it, Ctrl+C excepted, which stays the break. An empty function gives the
/// keyboard back to the program. Only a console with a keyboard lends it.
void lend_keyboard(std::function<void(std::string_view typed)> keys);

/// `ending` runs, with the signal, when a termination signal is about to end the
/// process, before anything is given up: a command that runs must end with it. It runs
/// once; an empty function removes it.
void on_termination(std::function<void(int signal_number)> ending);

/// Thrown by a console operation that notices Ctrl+Break; run_console_program catches
/// it. Deliberately not a std::exception, so that no catch of library errors swallows it.
struct BreakRequested {};

/// Whether the upgrade program has a terminal (else its texts go to standard output).
bool console_has_terminal();
