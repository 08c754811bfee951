#pragma once
// Long work below the console (a record file's buffer refilled or written out, a
// piece of the built-in copy) stops here now and then, so that signals and Ctrl+Break
// take effect within a fraction of a second whatever the work, even inside one field
// that never ends, and so that the screen, with its progress count, is presented while
// the work goes on. The console installs what is done; without one, nothing is.

using InterruptionCheck = void (*)();

/// Installs the check (the console's: present when due, read the keyboard, act on the
/// signals); nullptr removes it.
void set_interruption_check(InterruptionCheck check);

/// Runs the installed check: a termination signal ends the process as between two
/// console operations, Ctrl+Break throws BreakRequested. Call it once per buffer or
/// piece of work, never per byte or field: it reads a clock.
void interruption_point();
