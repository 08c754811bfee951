/*
 * Screens and quotes text for command lines, and supplies the runner that executes them.
 */
#include "upgrade/command.h"

#include "common/shell/shell.h"

CommandRunner console_command_runner() {
  return [](std::string_view line) { run_command(line); };
}

bool holds_command_syntax(std::string_view value) {
  for (const char c : value) {
    // Where plain char is signed, bytes from 80h up would otherwise compare below 20h.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == '"' || c == '<' || c == '>' || c == '|') return true;
  }
  return false;
}

std::string command_path(std::string_view path) {
  const std::size_t start = path.find_first_not_of(" \t");
  // A blank-only path stays unquoted; a trailing blank, as in "C:\A ", brings quotes.
  if (start == std::string_view::npos || path.find_first_of(" \t", start) == std::string_view::npos) {
    return std::string(path);
  }
  return std::string(path.substr(0, start)) + "\"" + std::string(path.substr(start)) + "\"";
}
