/*
 * Helpers that turn file lookups and their failures into values and screen lines, so that a
 * command can print a message instead of catching a BasicError.
 */
#include "common/shell/shell_builtin.h"

#include <cstdio>

#include "common/console/console.h"
#include "common/host/error.h"
#include "common/shell/shell_output.h"

namespace shell {

void say(std::string_view text) { put_text(text, true); }

std::string copied_count_text(int count) {
  char text[40];
  // Even an 11-character count makes only 26 characters, so the buffer cannot overflow.
  std::snprintf(text, sizeof text, "%9d file(s) copied", count);
  return text;
}

// "C:\DOWN\A.EXE" gives "C:\DOWN\", "C:A.EXE" gives "C:"; the result points into dos_name.
std::string_view given_folder(std::string_view dos_name) {
  const std::size_t separator = dos_name.find_last_of("\\/");
  if (separator != std::string_view::npos) return dos_name.substr(0, separator + 1);
  if (dos_name.size() >= 2 && dos_name[1] == ':') return dos_name.substr(0, 2);
  return {};
}

std::string screen_name(std::string_view host_name) { return host_text_to_cp737(host_name); }

Located locate(std::string_view dos_name, std::string_view otherwise) {
  try {
    return {split_name(dos_name), {}};
  } catch (const BasicError& error) {
    // The folder and name stay empty here, so callers must check problem first.
    return {{}, error.message() == msg::kDeviceUnavailable ? kInvalidDrive : otherwise};
  }
}

std::vector<std::string> files_matching(const std::string& folder, std::string_view pattern) {
  try {
    return matching_files(folder, pattern);
  } catch (const BasicError&) {
    return {};
  }
}

}  // namespace shell
