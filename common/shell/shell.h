#pragma once
// Command lines. run_command checks the length and picks the interpreter: the program
// that COMSPEC names, or the built-in one below.

#include <cstddef>
#include <string>
#include <string_view>

/// The longest command line that DOS can hand to its interpreter (its command tail).
inline constexpr std::size_t kLongestCommandLine = 124;

/// Runs a command line of at most 124 bytes ("Illegal function call" beyond) through
/// COMSPEC when it is set (as the arguments "/C" and the line, no shell in between),
/// else through the built-in interpreter of copy and del. Its outcome is not looked at.
void run_command(std::string_view line);

/// Fails with "Illegal function call" for a line longer than kLongestCommandLine, as
/// run_command does before it runs anything.
void check_command_length(std::string_view line);

/// The built-in interpreter of "copy SOURCE [TARGET]" and "del PATTERN" (also "erase")
/// with DOS names and wildcards, for hosts without a DOS command interpreter. The
/// command word is case-blind; blanks and tabs separate arguments, except inside double
/// quotes, which make a path that holds a blank one argument and are not part of it (as
/// cmd reads "C:\MY SUITE\A.EXE"). It never throws for
/// a file problem: its messages go through put_text, one line each, DOS-style:
///   "Bad command or file name", "Required parameter missing", "Too many parameters",
///   "Invalid drive" (a drive that is not mapped);
///   del: "File not found" (nothing matched), "Access denied - NAME" per refused file;
///   copy: each source name for a wildcard or folder source, then
///   "        1 file(s) copied" (the count right-aligned in nine columns), after
///   "File not found - NAME" (NAME as given), "File cannot be copied onto itself",
///   "Access denied", "Insufficient disk space", "Path not found", "Too many open files",
///   "Read error" or "File creation error" when a copy fails; the copies before it stay.
/// A target that is a drive alone ("C:") is the drive's root, not its current folder as
/// on DOS: it is the upgrade's copy target for the root C:\, whose files go into the root.
/// A copy into a folder keeps the file's name and replaces a file of that name found
/// case-blind (in that file's spelling). Several sources into one file name are joined
/// in the order the folder lists them. A copy is written to a hidden temporary name in
/// the target folder, fsync'd and renamed over the target, so no half file is ever
/// left; a failed copy removes its temporary file and leaves the source alone. A
/// replaced file keeps its permission bits and, when root copies, its owner and group.
/// A source that is a symbolic link is followed only to a file inside the target folder
/// or below it; any other link is refused with "Access denied".
/// "del" deletes only regular files whose names do not begin with a dot, and a folder
/// alone ("del C:\DOWN\") deletes nothing: DOS asked first, and no key is read here.
void run_builtin_command(std::string_view line);

/// Removes the hidden temporary copies (".copy-" and six letters or digits, regular
/// files only) that a copy killed outright (SIGKILL, a crash) left in the folder that a
/// copy into `dos_target` writes in. Only for a run that holds the installation's lock:
/// no copy of another run can then be under way there. Problems are passed over.
void remove_leftover_copies(std::string_view dos_target);

/// Runs `interpreter` (a host path, or a DOS path with a drive letter, found through the
/// drive map) with the arguments "/C" and `line` (no shell in between) and waits for it;
/// its exit status is not looked at. It runs in a session and process group of its
/// own; with a keyboard it has a terminal of its own, which gets the keys typed while it
/// runs. Its standard input is /dev/null; what it prints on standard output and standard
/// error, and on its terminal, comes to the screen as the DOS console shows it (see
/// put_console_text), UTF-8 shown in CP737 where CP737 has the character. A break or a
/// termination signal goes to its whole group, which is waited for (2 s at most, then
/// killed) before the break or the signal takes effect. Presents the screen first. Fails
/// with "Out of memory" when no process can be made for it (ENOMEM, EAGAIN), else with
/// "Illegal function call" when it cannot be found or started, or when the line holds a
/// NUL byte and so could not reach it whole.
void run_external_command(const std::string& interpreter, std::string_view line);
