#pragma once
// Command lines. run_command (declared in console.h) checks the length and picks the
// interpreter: the program that COMSPEC names, or the built-in one below.

#include <string>
#include <string_view>

/// The built-in interpreter of "copy SOURCE TARGET" and "del PATTERN" with DOS names and
/// wildcards, for hosts without a DOS command interpreter. Its messages go through
/// put_text, DOS-style ("        1 file(s) copied", "File not found - NAME"). A copy is
/// written to a temporary name in the target folder and renamed over the target, so no
/// half file is ever left; a failed copy leaves the source alone.
void run_builtin_command(std::string_view line);

/// Runs `interpreter` with the arguments "/C" and `line` (no shell in between) and waits
/// for it; what it prints is shown on the screen.
void run_external_command(const std::string& interpreter, std::string_view line);
