#include "common/shell.h"

#include <cstdlib>

#include "common/console.h"
#include "common/error.h"
#include "common/shell_builtin.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

shell::Arguments split_arguments(std::string_view line) {
  shell::Arguments words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && is_blank(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !is_blank(line[at])) ++at;
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

bool same_word_case_blind(std::string_view word, std::string_view command) {
  if (word.size() != command.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != command[i]) return false;
  }
  return true;
}

}  // namespace

void check_command_length(std::string_view line) {
  if (line.size() > kLongestCommandLine) fail(msg::kIllegalFunctionCall);
}

void run_command(std::string_view line) {
  check_command_length(line);
  const char* interpreter = std::getenv("COMSPEC");
  if (interpreter != nullptr && *interpreter != '\0') {
    run_external_command(interpreter, line);
  } else {
    run_builtin_command(line);
  }
}

void run_builtin_command(std::string_view line) {
  shell::Arguments words = split_arguments(line);
  if (words.empty()) return;
  const std::string_view command = words.front();
  words.erase(words.begin());
  if (same_word_case_blind(command, "copy")) {
    shell::copy_command(words);
  } else if (same_word_case_blind(command, "del") || same_word_case_blind(command, "erase")) {
    shell::del_command(words);
  } else {
    shell::say(shell::kBadCommand);
  }
}
