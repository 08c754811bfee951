#pragma once
// A line for whoever looks after the installation, beside the fatal report. The report
// names only the system's message ("Path/File access error"); where the cause is a file
// that an administrator must mend (the installation's lock file), its host path goes to
// standard error too, once the program has given the terminal back, so that it stands
// below the report instead of inside the screen.

#include <string>
#include <string_view>

/// Keeps `line` (no line end) for the end of the run; a later note replaces it.
void note_for_administrator(std::string_view line);

/// The note kept so far, which the caller writes (the end of the run on the console);
/// afterwards none is kept.
std::string take_administrator_note();
