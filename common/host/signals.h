#pragma once
// The console's signals. The handlers only set a flag and write one byte to a
// self-pipe, so that a key wait blocked in poll(2) wakes up; the console acts on the
// flags between its operations.

/// SIGINT (Ctrl+Break), SIGTERM, SIGHUP, SIGQUIT (end), SIGTSTP (suspend), SIGCONT and
/// SIGWINCH (repaint). SIGPIPE and SIGXFSZ are ignored, so that the write that raises
/// them fails and is reported. Every other signal whose default ends the process gets
/// the handler of fatal_signals.h. Idempotent.
void install_signal_handlers();
/// The handlers as they were before install_signal_handlers (before exec, exit, raise).
void restore_signal_handlers();

/// The read end of the self-pipe (-1 before install); empty it with drain_signal_pipe.
int signal_pipe_fd();
void drain_signal_pipe();

/// Ctrl+Break: SIGINT, or a 03h byte from the terminal (request_break).
void request_break();
bool break_requested();
void clear_break_request();

/// The termination signal received (SIGTERM, SIGHUP, SIGQUIT), or 0.
int take_termination_signal();
/// The terminal hung up (a read failed): ends the process as SIGHUP would.
void note_hangup();
/// Stops the process as SIGTSTP's default would, and returns once it is continued.
void stop_this_process();
/// True once per SIGTSTP received.
bool take_suspend_request();
/// True once after SIGCONT or SIGWINCH: the terminal must be painted anew.
bool take_repaint_request();
