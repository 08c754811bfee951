#pragma once
// Bringing a release's program files from the temporary folder into the root, by the
// command lines "copy" and "del".

#include <array>
#include <string>
#include <string_view>

#include "common/install/install.h"
#include "upgrade/command.h"

/// The programs whose files a release brings, in the order they are replaced.
inline constexpr std::array<std::string_view, 4> kProgramList = {"varn01", "vintor", "talvenor", "ostralin"};

/// The folder that the copies go into: the root without its last character. Fails with
/// "Illegal function call" for an empty root.
std::string copy_target(const Installation& installation);

/// The hidden temporary copies that a killed copy left in the copy target's folder are
/// removed (remove_leftover_copies). For a run that holds the installation's lock.
void remove_leftover_copies_in_root(const Installation& installation);

/// For T = the temporary folder and the copy target = the root without its last character,
/// runs through `run`, in this order:
///   "copy " + T + name + ".exe " + target,  "copy " + T + name + ".obj " + target,
///   "del " + T + name + ".exe",            "del " + T + name + ".obj",
/// each path as command_path gives it (quoted when it holds a blank).
/// A "del" line runs only when the release file is gone from the temporary folder or the
/// copy target (the root folder) now holds a file of that name with the same bytes;
/// otherwise it is left out, with kept_in_temporary_message on the screen, so that a
/// failed copy never costs the release its file. True when no file was left so: every file
/// of `name` that the release brings is installed (a file that the release lacks is no
/// failure, there was nothing to install). Every line, run or left out, is held to
/// kLongestCommandLine in order. Fails with "Illegal function call" for an empty root
/// (before any line) and "Bad file name" for a root holding command syntax
/// (holds_command_syntax), whose lines a DOS interpreter would not read as copies.
[[nodiscard]] bool replace_program(const Installation& installation, std::string_view name, const CommandRunner& run);
