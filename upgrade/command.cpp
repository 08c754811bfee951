#include "upgrade/command.h"

#include "common/console.h"

CommandRunner console_command_runner() {
  return [](std::string_view line) { run_command(line); };
}

bool holds_command_syntax(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == '"' || c == '<' || c == '>' || c == '|') return true;
  }
  return false;
}
