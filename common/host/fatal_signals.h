#pragma once
// Signals that the console does not handle and whose default ends the process
// (SIGUSR1, SIGALRM, SIGXCPU under `ulimit -t`, a real-time signal, a crash such as
// SIGSEGV or SIGABRT): they still end it by that signal, with its default action, so
// that the exit status and a core dump stay true; but first the terminal gets back the
// modes it had, so that the shell after it has echo and line editing again. The
// handler does only what is safe in a signal handler: a write of the escape sequences
// that leave the screen, and tcsetattr on the modes saved when the terminal went raw.

#include <termios.h>

/// Handlers for every such signal that the process did not find ignored; the crash
/// signals run on an alternate stack, so that a stack overflow is handled too.
/// Idempotent.
void install_fatal_signal_handlers();
/// The dispositions as they were found (before exec, exit, raise).
void restore_fatal_signal_handlers();

/// The terminal `fd` went raw; `original` are the modes to give back.
void note_raw_terminal(int fd, const termios& original);
/// The terminal has its modes back: a fatal signal now leaves it alone.
void note_terminal_restored();
/// Where the program's cursor stands on the terminal (1-based), so that what comes
/// after a fatal signal goes on from there.
void note_terminal_cursor(int row, int column);
