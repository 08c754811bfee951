#include "upgrade/command.h"

#include "common/console.h"
#include "common/error.h"

CommandRunner console_command_runner() {
  return [](std::string_view line) { run_command(line); };
}

void check_command_length(std::string_view line) {
  if (line.size() > kCommandLineLimit) fail(msg::kIllegalFunctionCall);
}

bool holds_command_syntax(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == '"' || c == '<' || c == '>' || c == '|') return true;
  }
  return false;
}
