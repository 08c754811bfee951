#include "upgrade/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/console/console.h"
#include "common/host/dospath.h"
#include "common/host/error.h"
#include "common/host/interruption.h"
#include "common/install/install_lock.h"
#include "upgrade/texts.h"

namespace {

constexpr std::array<std::string_view, 2> kExtensions = {".exe", ".obj"};

// The host file that a DOS name names, or "" when the name cannot be resolved (a drive
// that is not mapped, a forbidden byte): such a file cannot be looked at.
std::string host_file(const std::string& dos_name) {
  try {
    return resolve_name(dos_name).path;
  } catch (const BasicError&) {
    return "";
  }
}

// A file open for reading, closed on every way out.
class OpenFile {
 public:
  // Not blocking at the open: a FIFO put in a file's place is refused, not waited on.
  explicit OpenFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Fills `buffer` from `fd` unless the file ends first: the bytes read, or -1.
ssize_t read_up_to(int fd, std::string& buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t now = read(fd, buffer.data() + got, buffer.size() - got);
    if (now < 0 && errno == EINTR) continue;
    if (now < 0) return -1;
    if (now == 0) break;
    got += static_cast<std::size_t>(now);
  }
  return static_cast<ssize_t>(got);
}

// Whether two regular files hold the same bytes. A release file may be large: the
// comparison, like the copy before it, hears a break or a signal between two buffers.
bool same_bytes(const std::string& first_path, const std::string& second_path) {
  const OpenFile first(first_path);
  const OpenFile second(second_path);
  if (first.fd() < 0 || second.fd() < 0) return false;
  struct stat first_info {
  }, second_info{};
  if (fstat(first.fd(), &first_info) != 0 || fstat(second.fd(), &second_info) != 0) return false;
  if (!S_ISREG(first_info.st_mode) || !S_ISREG(second_info.st_mode)) return false;
  if (first_info.st_size != second_info.st_size) return false;
  constexpr std::size_t kChunk = 64 * 1024;
  std::string first_chunk(kChunk, '\0');
  std::string second_chunk(kChunk, '\0');
  for (;;) {
    interruption_point();
    const ssize_t got = read_up_to(first.fd(), first_chunk);
    if (got < 0 || read_up_to(second.fd(), second_chunk) != got) return false;
    const auto length = static_cast<std::size_t>(got);
    if (first_chunk.compare(0, length, second_chunk, 0, length) != 0) return false;
    if (length < kChunk) return true;
  }
}

// Where "copy SOURCE target" puts a file into the folder `target`: an empty target is the
// current folder; "C:" the drive's root, as the built-in copy takes a drive alone.
std::string copied_file(const std::string& target, const std::string& file_name) {
  if (target.empty()) return file_name;
  const char last = target.back();
  if (target.size() == 2 && last == ':') return target + "\\" + file_name;
  if (last == '\\' || last == '/') return target + file_name;
  return target + "\\" + file_name;
}

// A release file may leave the temporary folder when deleting it loses nothing: it is not
// there (the "del" line then only reports it missing), or the copy target, the root
// folder, holds its bytes. The copy target is looked at rather than root + name: for a
// root without its trailing backslash the two are different places.
bool release_file_may_go(const Installation& installation, const std::string& target, const std::string& file_name) {
  const std::string release = host_file(installation.temporary_file(file_name));
  if (release.empty()) return false;  // not to be looked at: keep it, to be safe
  if (!is_regular_file(release)) return true;
  const std::string installed = host_file(copied_file(target, file_name));
  return !installed.empty() && is_regular_file(installed) && same_bytes(release, installed);
}

}  // namespace

std::string copy_target(const Installation& installation) {
  // The root written without its trailing backslash; an empty root has no such folder.
  if (installation.root.empty()) fail(msg::kIllegalFunctionCall);
  return installation.root.substr(0, installation.root.size() - 1);
}

void remove_leftover_copies_in_root(const Installation& installation) {
  // An empty root stops at its first copy line; there is no folder to look at first.
  if (installation.root.empty()) return;
  remove_leftover_copies(copy_target(installation));
}

bool replace_program(const Installation& installation, std::string_view name, const CommandRunner& run) {
  // path.dat must not be able to turn a copy into a pipe or a redirection. No DOS folder
  // has such a name, and the file layer would stop at the release file with the same
  // message: stopping before the first line only keeps the interpreter out of it.
  if (holds_command_syntax(installation.root)) fail(msg::kBadFileName);
  const std::string target = copy_target(installation);
  const std::string release = installation.temporary_file(name);

  // A run whose lock file has gone from under it may share the installation with a
  // second run by now: it replaces no program more.
  confirm_installation_lock();
  for (const std::string_view extension : kExtensions) {
    run("copy " + command_path(release + std::string(extension)) + " " + command_path(target));
  }
  bool installed = true;
  for (const std::string_view extension : kExtensions) {
    const std::string file_name = std::string(name) + std::string(extension);
    const std::string line = "del " + command_path(release + std::string(extension));
    check_command_length(line);
    if (release_file_may_go(installation, target, file_name)) {
      run(line);
    } else {
      put_text(kept_in_temporary_message(file_name), true);
      installed = false;
    }
  }
  return installed;
}
