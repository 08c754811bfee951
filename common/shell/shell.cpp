#include "common/shell/shell.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "common/console/console.h"
#include "common/host/error.h"
#include "common/shell/shell_builtin.h"
#include "common/text/cp737.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A word runs to the next blank or tab outside double quotes, and the quotes are not
// part of it: "C:\MY SUITE\_tmp\x.exe" is one word, as cmd reads a quoted path, so a
// root whose host path holds a blank still gives a copy its two words.
std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  for (;;) {
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at == line.size()) return words;
    std::string word;
    bool quoted = false;
    for (; at < line.size() && (quoted || !is_blank(line[at])); ++at) {
      if (line[at] == '"') {
        quoted = !quoted;
      } else {
        word += line[at];
      }
    }
    words.push_back(std::move(word));
  }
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
  const std::vector<std::string> split = split_words(line);
  shell::Arguments words(split.begin(), split.end());
  if (words.empty()) return;
  const std::string_view command = words.front();
  words.erase(words.begin());
  if (same_ignoring_case(command, "copy")) {
    shell::copy_command(words);
  } else if (same_ignoring_case(command, "del") || same_ignoring_case(command, "erase")) {
    shell::del_command(words);
  } else {
    shell::say(shell::kBadCommand);
  }
}
