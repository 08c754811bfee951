#pragma once
// Command lines as the upgrade program builds them. Every line goes through a runner, so
// that the program runs them through run_command and the tests can capture them.

#include <functional>
#include <string_view>

#include "common/shell.h"  // check_command_length: the limit of every line

using CommandRunner = std::function<void(std::string_view line)>;

/// run_command of the console: the line through COMSPEC or the built-in interpreter.
CommandRunner console_command_runner();

/// Whether `value`, read from an installation file, holds a byte that a command
/// interpreter takes as syntax rather than as part of a name: a control byte (below
/// 20h), a double quote, '<', '>' or '|'. None of them may stand in a DOS name.
bool holds_command_syntax(std::string_view value);
