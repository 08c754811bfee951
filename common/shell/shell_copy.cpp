// "copy SOURCE [TARGET]": copies files without ever leaving a half file behind.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/host/error.h"
#include "common/host/interruption.h"
#include "common/host/temporary_files.h"
#include "common/host/write_all.h"
#include "common/shell/shell.h"
#include "common/shell/shell_builtin.h"

namespace shell {
namespace {

// The hidden name of a copy under way: the prefix and mkstemp's six letters.
constexpr std::string_view kTemporaryPrefix = ".copy-";
constexpr std::size_t kTemporaryLetters = 6;

bool is_temporary_name(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryLetters) return false;
  if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return false;
  for (const char c : name.substr(kTemporaryPrefix.size())) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter) return false;
  }
  return true;
}

struct Sources {
  std::string folder;
  std::vector<std::string> names;  // on-disk spellings
  bool listed = false;             // a wildcard or folder source: each file is named
  std::string shown_folder;        // what stands before a listed name
  std::string_view problem;
};

struct Target {
  std::string folder;               // where the copy and its temporary name go
  std::optional<std::string> file;  // the file's name; none: each copy keeps its own
  std::string_view problem;
};

bool same_file(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

Sources find_sources(std::string_view source) {
  Sources found;
  const Located located = locate(source, kFileNotFound);
  if (!located.problem.empty()) {
    found.problem = located.problem;
    return found;
  }
  found.folder = located.where.folder;
  found.shown_folder = given_folder(source);
  std::string pattern = located.where.name;
  if (pattern.empty()) {
    pattern = "*.*";  // a drive or a folder ending in a separator: all its files, as DOS did
    found.listed = true;
  } else if (!has_wildcards(pattern)) {
    const std::optional<std::string> entry = find_entry(found.folder, pattern);
    if (!entry) return found;
    const std::string path = join_path(found.folder, *entry);
    if (is_folder(path)) {
      found.folder = path;
      found.shown_folder = std::string(source) + "\\";
      pattern = "*.*";
      found.listed = true;
    } else {
      // No DOS name begins with a dot; such files are the host's own (and our
      // temporary copies), never the interpreter's to copy.
      if (entry->front() != '.' && is_regular_file(path)) found.names.push_back(*entry);
      return found;
    }
  } else {
    found.listed = true;
  }
  for (std::string& name : files_matching(found.folder, pattern)) {
    if (!name.empty() && name.front() != '.') found.names.push_back(std::move(name));
  }
  return found;
}

bool names_folder_alone(std::string_view target) {
  const char last = target.back();
  if (last == '\\' || last == '/') return true;
  return target.size() == 2 && target[1] == ':';
}

bool is_drive_alone(std::string_view name) { return name.size() == 2 && name[1] == ':'; }

Target find_target(std::string_view target) {
  Target found;
  if (target.empty()) {
    found.folder = ".";
    return found;
  }
  // A drive alone is its root here, where DOS took its current folder: the upgrade's
  // copy target for the root C:\ is "C:", and the files belong in the root they
  // replace, not in whatever folder of C: the upgrade was started from.
  const Located located =
      locate(is_drive_alone(target) ? std::string(target) + "\\" : std::string(target), kFileCreationError);
  if (!located.problem.empty()) {
    found.problem = located.problem;
    return found;
  }
  found.folder = located.where.folder;
  const std::string& name = located.where.name;
  if (names_folder_alone(target) || name.empty()) return found;
  if (has_wildcards(name)) {
    found.problem = kFileCreationError;
    return found;
  }
  try {
    resolve_name(target);  // only for its check of the bytes a DOS name may hold
  } catch (const BasicError&) {
    found.problem = kFileCreationError;
    return found;
  }
  const std::optional<std::string> entry = find_entry(found.folder, name);
  if (entry && is_folder(join_path(found.folder, *entry))) {
    found.folder = join_path(found.folder, *entry);
  } else {
    // Replacing keeps the spelling of the file replaced; a new file is spelt in UTF-8.
    found.file = entry.value_or(host_spelling(name));
  }
  return found;
}

enum class Stage { read, create, write, rename };

std::string_view failure_message(Stage stage, int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // past the file-size limit: for the copy, no room as on a full disk
      return kInsufficientDiskSpace;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR: return kAccessDenied;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case ENOENT:
    case ENOTDIR: return stage == Stage::read ? kFileNotFound : kPathNotFound;
    default: return stage == Stage::read ? kReadError : kFileCreationError;
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  /// Closes now, for the error that a write-back at close can still report.
  int close_now() {
    const int result = close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Durability of the rename itself; the copy is complete either way, and some file
// systems cannot sync a folder, so a failure here is no failure of the copy.
void sync_folder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// open_source's answer for a link that leads out of the copy's folder.
constexpr int kOutsideTheTarget = -2;

// The folder's path with every link resolved, "" when it cannot be had.
std::string real_folder(const std::string& folder) {
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string path = real;
  std::free(real);
  return path;
}

// Whether the file open on `fd` lies in `boundary` or below it, by the path the kernel
// gives for the descriptor: it names the file actually opened, whatever links led there
// and whatever has been renamed since the look at the name.
bool opened_within(int fd, const std::string& boundary) {
  if (boundary.empty()) return false;
  char path[PATH_MAX + 1];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), path, PATH_MAX);
  if (length <= 0) return false;  // no way to tell where it leads: not to be trusted
  const std::string_view opened(path, static_cast<std::size_t>(length));
  if (boundary == "/") return true;
  return opened.size() > boundary.size() && opened.compare(0, boundary.size(), boundary) == 0 &&
         opened[boundary.size()] == '/';
}

// Opens a source for reading. A FIFO put in a file's place between the listing and now
// must not hold the copy up at its open; it is refused later, as every file but a
// regular one is. A source that is a symbolic link is followed only to a file inside
// the folder the copy writes into: a link planted among a release's files must not
// bring a file from elsewhere (another user's, or one only root may read) into that
// folder, under an installed program's permissions. kOutsideTheTarget for such a link.
int open_source(const std::string& source, const std::string& boundary) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  const int fd = open(source.c_str(), kFlags | O_NOFOLLOW);
  if (fd >= 0 || errno != ELOOP) return fd;
  const int followed = open(source.c_str(), kFlags);
  if (followed < 0 || opened_within(followed, boundary)) return followed;
  close(followed);
  return kOutsideTheTarget;
}

// A copy run by root would leave a replaced program root's, and an operator who could
// start it before no longer could: the new file takes the owner and group of the entry
// it replaces. Other users cannot give a file away, and their copy stays theirs, as a
// new file's owner is whoever made it. False, errno set, when the owner cannot be set.
bool take_owner(int fd, const struct stat& replaced) {
  if (geteuid() != 0) return true;
  struct stat made {};
  if (fstat(fd, &made) != 0) return false;
  if (made.st_uid == replaced.st_uid && made.st_gid == replaced.st_gid) return true;
  return fchown(fd, replaced.st_uid, replaced.st_gid) == 0;
}

/// Writes `sources`, one after the other, to a temporary name in `folder` and renames
/// it over `target`. A file that the copy replaces gets new contents, not a new
/// identity: it keeps its own permissions (an installed program stays executable
/// whatever bits the release brings) and, when root copies, its owner and group; a
/// read-only one is refused, as DOS refused to overwrite it. A new file takes the first
/// source's permissions, and the owner and group that the file system gives it. A
/// source that is a link out of `folder` is refused (open_source). For a single source
/// the copy also takes its times, as DOS kept a file's date. Empty when done, else the
/// message.
std::string_view write_copy(const std::vector<std::string>& sources, const std::string& folder,
                            const std::string& target) {
  struct stat replaced {};
  const bool replaces = stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
  if (replaces && is_read_only(replaced)) return kAccessDenied;
  // The entry itself, for its owner: a link that is replaced belongs to whoever could
  // put it into the folder, while the file it leads to may belong to anybody.
  struct stat entry {};
  if (replaces && lstat(target.c_str(), &entry) != 0) entry = replaced;
  const std::string boundary = real_folder(folder);

  std::string temporary = join_path(folder, std::string(kTemporaryPrefix) + "XXXXXX");
  Descriptor out(mkostemp(temporary.data(), O_CLOEXEC));
  if (out.get() < 0) return failure_message(Stage::create, errno);
  TemporaryFile guard(temporary);  // gone on every way out but the rename below

  std::vector<char> buffer(1 << 16);
  mode_t mode = 0644;
  timespec times[2] = {};
  for (std::size_t i = 0; i < sources.size(); ++i) {
    Descriptor in(open_source(sources[i], boundary));
    if (in.get() == kOutsideTheTarget) return kAccessDenied;
    if (in.get() < 0) return failure_message(Stage::read, errno);
    struct stat info {};
    if (fstat(in.get(), &info) != 0) return failure_message(Stage::read, errno);
    if (!S_ISREG(info.st_mode)) return kAccessDenied;
    fcntl(in.get(), F_SETFL, fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
    if (i == 0) {
      mode = (replaces ? replaced.st_mode : info.st_mode) & 0777;
      times[0] = info.st_atim;
      times[1] = info.st_mtim;
    }
    for (;;) {
      interruption_point();  // a large copy still hears a break or a signal
      const ssize_t got = read(in.get(), buffer.data(), buffer.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        return failure_message(Stage::read, errno);
      }
      if (got == 0) break;
      if (const int err = write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
        return failure_message(Stage::write, err);
      }
    }
  }
  // chown before chmod: a change of owner may clear bits that the mode then sets.
  if (replaces && !take_owner(out.get(), entry)) return failure_message(Stage::write, errno);
  if (fchmod(out.get(), mode) != 0) return failure_message(Stage::write, errno);
  if (sources.size() == 1) futimens(out.get(), times);  // a date is no reason to fail
  if (fsync(out.get()) != 0) return failure_message(Stage::write, errno);
  if (out.close_now() != 0) return failure_message(Stage::write, errno);
  if (rename(temporary.c_str(), target.c_str()) != 0) return failure_message(Stage::rename, errno);
  guard.keep();
  sync_folder(folder);
  return {};
}

void say_not_found(std::string_view source) {
  say(std::string(kFileNotFound) + " - " + std::string(source));
  say(copied_count_text(0));
}

}  // namespace

void copy_command(const Arguments& arguments) {
  if (arguments.empty()) return say(kRequiredParameterMissing);
  if (arguments.size() > 2) return say(kTooManyParameters);
  const std::string_view source = arguments[0];
  if (source.empty()) return say_not_found(source);  // "" names no file, not the folder
  const Sources sources = find_sources(source);
  if (sources.problem == kFileNotFound || (sources.problem.empty() && sources.names.empty())) {
    return say_not_found(source);
  }
  if (!sources.problem.empty()) {
    say(sources.problem);
    return say(copied_count_text(0));
  }
  const Target target = find_target(arguments.size() == 2 ? arguments[1] : std::string_view());
  if (!target.problem.empty()) {
    say(target.problem);
    return say(copied_count_text(0));
  }

  int copied = 0;
  if (!target.file) {
    for (const std::string& name : sources.names) {
      if (sources.listed) say(sources.shown_folder + screen_name(name));
      const std::string from = join_path(sources.folder, name);
      // The copy keeps the source's host name, unless it replaces a file of that DOS name.
      const std::string to = join_path(target.folder, find_entry(target.folder, dos_spelling(name)).value_or(name));
      if (same_file(from, to)) {
        say(kOntoItself);
        break;
      }
      const std::string_view problem = write_copy({from}, target.folder, to);
      if (!problem.empty()) {
        say(problem);
        break;
      }
      ++copied;
    }
  } else {
    // Several files into one file name: DOS joined them, one after the other, into it.
    std::vector<std::string> from;
    for (const std::string& name : sources.names) {
      if (sources.listed) say(sources.shown_folder + screen_name(name));
      from.push_back(join_path(sources.folder, name));
    }
    const std::string to = join_path(target.folder, *target.file);
    std::string_view problem;
    if (from.size() == 1 && same_file(from.front(), to)) {
      problem = kOntoItself;
    } else {
      problem = write_copy(from, target.folder, to);
    }
    if (problem.empty()) {
      copied = 1;
    } else {
      say(problem);
    }
  }
  say(copied_count_text(copied));
}

}  // namespace shell

void remove_leftover_copies(std::string_view dos_target) {
  const shell::Target target = shell::find_target(dos_target);
  if (!target.problem.empty()) return;
  DIR* folder = opendir(target.folder.c_str());
  if (folder == nullptr) return;  // nothing can be copied there either
  std::vector<std::string> leftovers;
  while (const dirent* entry = readdir(folder)) {
    if (shell::is_temporary_name(entry->d_name)) leftovers.emplace_back(entry->d_name);
  }
  closedir(folder);
  for (const std::string& name : leftovers) {
    const std::string path = join_path(target.folder, name);
    struct stat info {};
    // Only what mkstemp made: a regular file, never a folder or a link of that name.
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(path.c_str());
  }
}
