#pragma once
// The next program of the suite takes this one's place.

#include <string_view>

/// ".EXE" is added to a name without extension; only .EXE and .COM may be started
/// ("Bad file mode"); a missing file is "File not found". Presents the screen, restores
/// the terminal, closes every channel and execs the file in place of this program.
[[noreturn]] void run_program(std::string_view dos_path);
