#pragma once
// Command lines as the upgrade program builds them. Every line goes through a runner, so
// that the program runs them through run_command and the tests can capture them.

#include <functional>
#include <string>
#include <string_view>

#include "common/shell/shell.h"  // check_command_length: the limit of every line

using CommandRunner = std::function<void(std::string_view line)>;

/// run_command of the shell: the line through COMSPEC or the built-in interpreter.
CommandRunner console_command_runner();

/// Whether `value`, read from an installation file, holds a byte that a command
/// interpreter takes as syntax rather than as part of a name: a control byte (below
/// 20h), a double quote, '<', '>' or '|'. None of them may stand in a DOS name.
bool holds_command_syntax(std::string_view value);

/// `path` as one word of a command line: in double quotes when it holds a blank or a
/// tab (a host root such as /srv/my suite/), as cmd and the built-in interpreter read a
/// quoted path; as it stands otherwise, so that a DOS root gives the lines it always
/// gave. Blanks in front of the path stay in front of the quotes: an interpreter passes
/// over them, and a value stored with one keeps the line it always gave. A path holding
/// a double quote is command syntax and never gets here.
std::string command_path(std::string_view path);
