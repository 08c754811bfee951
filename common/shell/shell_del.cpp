// "del PATTERN": deletes the matching files of one folder.

#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/shell/shell_builtin.h"

namespace shell {

void del_command(const Arguments& arguments) {
  if (arguments.empty()) return say(kRequiredParameterMissing);
  if (arguments.size() > 1) return say(kTooManyParameters);
  const std::string_view pattern = arguments.front();
  if (pattern.empty()) return say(kFileNotFound);  // "" names no file
  const Located located = locate(pattern, kFileNotFound);
  if (!located.problem.empty()) return say(located.problem);

  // A folder alone ("del C:\DOWN\") would mean every file in it, which DOS only did
  // after asking; this program reads no key, so nothing is deleted.
  int deleted = 0;
  int refused = 0;
  if (!located.where.name.empty()) {
    for (const std::string& name : files_matching(located.where.folder, located.where.name)) {
      if (name.empty() || name.front() == '.') continue;
      const std::string path = join_path(located.where.folder, name);
      if (is_folder(path)) continue;  // made a folder since the listing
      if (unlink(path.c_str()) == 0) {
        ++deleted;
      } else if (errno != ENOENT) {
        ++refused;
        say(std::string(kAccessDenied) + " - " + std::string(given_folder(pattern)) + screen_name(name));
      }
    }
  }
  if (deleted == 0 && refused == 0) say(kFileNotFound);
}

}  // namespace shell
