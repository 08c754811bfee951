#include "common/install/install_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/host/administrator_note.h"
#include "common/host/dospath.h"
#include "common/host/error.h"
#include "common/host/host_path.h"
#include "common/records/record_file_operations.h"

namespace {

// The open file description that holds the lock, and the host path it was opened by;
// -1 while none is held. It is not a record channel: closing every channel (a program
// start, the fatal report) leaves it, so that the lock lasts until the process has
// written its last byte.
int held_lock = -1;
std::string held_path;

void give_up_held_lock() {
  if (held_lock >= 0) ::close(held_lock);
  held_lock = -1;
  held_path.clear();
}

// The path as the administrator can find it from anywhere: a root that path.dat gives
// relative to the current folder is named from the host's root.
std::string from_the_host_root(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr) return path;
  return join_path(here, path);
}

// The run stops before it has touched anything: the report gives the system's message,
// the note the lock file and why, for the administrator who has to mend it.
[[noreturn]] void refuse(const std::string& path, std::string_view message, std::string_view reason) {
  note_for_administrator("The installation's lock file " + from_the_host_root(path) +
                         " cannot be locked: " + std::string(reason));
  fail(message);
}

[[noreturn]] void refuse_for_errno(const std::string& path, int err) {
  // With O_NOFOLLOW, ELOOP is a link in the lock file's place that this run may not
  // remove, not a missing path: a file that the system may not use, as a folder there is.
  const std::string_view message = err == ELOOP ? msg::kAccessError : errno_message(FileAction::open_write, err);
  refuse(path, message, err == ELOOP ? "it is a symbolic link" : std::strerror(err));
}

// Started with a standard descriptor closed, the lock file would take its number, and
// what the program writes to standard output would go into it.
int above_standard_descriptors(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

// Never through a link (a planted one would have a root run create or lock a file
// anywhere); O_CLOEXEC: a program start closes it, and so releases the lock;
// O_NONBLOCK: something that is not a file in its place never holds the open up.
int open_no_follow(const std::string& path, int flags) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  while (fd < 0 && errno == EINTR);
  return above_standard_descriptors(fd);
}

bool is_link(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

struct OpenedLockFile {
  int fd = -1;
  bool writable = false;
  int err = 0;  // when fd < 0
};

// The lock file for reading and writing where the user may write it, else for reading
// (a lock file that root made, with the umask's mode, by an earlier version).
OpenedLockFile open_lock_file(const std::string& path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open_no_follow(path, O_RDWR | O_CREAT | O_EXCL);
    if (fd >= 0) {
      // Whoever creates it, every operator must be able to open it after: the umask
      // would leave it writable by its creator alone.
      ::fchmod(fd, 0666);
      return {fd, true, 0};
    }
    if (errno != EEXIST) return {-1, false, errno};
    fd = open_no_follow(path, O_RDWR);
    if (fd < 0 && errno == EACCES) fd = open_no_follow(path, O_RDONLY);
    if (fd >= 0) return {fd, (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR, 0};
    // A link in its place (planted by whoever may write _tmp) goes, and a file of its
    // own is made on the next attempt: followed, it would have a root run create or
    // lock a file anywhere.
    if (errno == ELOOP && is_link(path) && ::unlink(path.c_str()) == 0) continue;
    // Gone between the two opens: made anew on the next attempt.
    if (errno != ENOENT) return {-1, false, errno};
  }
  return {-1, false, ENOENT};
}

enum class LockState { held, busy, absent, failed };

struct LockResult {
  LockState state;
  int err = 0;  // when failed
};

bool means_no_locks(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOTSUP; }

// flock needs no write access on a local file system; on NFS it is a byte-range lock
// of the server, which a descriptor that cannot write cannot take (EBADF).
LockResult take_flock(int fd) {
  int result;
  do result = ::flock(fd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  if (result == 0) return {LockState::held};
  if (errno == EWOULDBLOCK) return {LockState::busy};
  if (means_no_locks(errno)) return {LockState::absent};
  return {LockState::failed, errno};
}

struct flock whole_file(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;  // to the end of the file, however long it grows
  return range;
}

// The byte-range lock of an open file description: held between the machines of an
// NFS share, and the lock of the runs of earlier versions. EINVAL: a kernel without
// these locks.
LockResult take_record_lock(int fd) {
  struct flock range = whole_file(F_WRLCK);
  int result;
  do result = ::fcntl(fd, F_OFD_SETLK, &range);
  while (result != 0 && errno == EINTR);
  if (result == 0) return {LockState::held};
  if (errno == EAGAIN || errno == EACCES) return {LockState::busy};
  if (means_no_locks(errno) || errno == EINVAL) return {LockState::absent};
  return {LockState::failed, errno};
}

// A descriptor that cannot write cannot take a write lock, but may ask whether another
// description holds one: a run of an earlier version, which took only this lock.
LockResult ask_record_lock(int fd) {
  struct flock range = whole_file(F_WRLCK);
  if (::fcntl(fd, F_OFD_GETLK, &range) == 0) {
    if (range.l_type != F_UNLCK) return {LockState::busy};
    return {LockState::failed, EACCES};  // there are such locks, and this run cannot take one
  }
  if (means_no_locks(errno) || errno == EINVAL) return {LockState::absent};
  return {LockState::failed, errno};
}

bool same_file(const struct stat& first, const struct stat& second) {
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Whether `path` still names the file open on `fd`.
bool path_names(const std::string& path, int fd) {
  struct stat opened {
  }, named{};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && same_file(opened, named);
}

[[noreturn]] void refuse_moved(const std::string& path) {
  // Another run may lock the file now at the path: the installation is no longer this
  // run's alone, as when another run holds the lock.
  refuse(path, msg::kPermissionDenied, "it was removed or replaced while it was locked");
}

// Locks the open lock file; returns whether a lock is held (false: the file system has
// none, the run goes on unlocked). The descriptor is closed on every failure.
bool lock_open_file(const std::string& path, const OpenedLockFile& file) {
  const LockResult shared = take_flock(file.fd);
  const LockResult record = shared.state == LockState::busy ? LockResult{LockState::busy}
                            : file.writable                 ? take_record_lock(file.fd)
                                                            : ask_record_lock(file.fd);
  if (shared.state == LockState::held || record.state == LockState::held) {
    if (shared.state != LockState::busy && record.state != LockState::busy) return true;
  }
  ::close(file.fd);
  if (shared.state == LockState::busy || record.state == LockState::busy) fail(msg::kPermissionDenied);
  if (shared.state == LockState::absent && record.state == LockState::absent) return false;
  refuse_for_errno(path, shared.state == LockState::failed ? shared.err : record.err);
}

}  // namespace

void lock_installation(const Installation& installation) {
  give_up_held_lock();
  std::string path;
  try {
    path = resolve_name(installation.temporary_file(kLockFileName)).path;
  } catch (const BasicError&) {
    // A root that the host cannot map (a drive that is not mapped, a forbidden byte):
    // the run's first file meets the same failure where the run has always met it.
    return;
  }

  const OpenedLockFile file = open_lock_file(path);
  if (file.fd < 0) {
    // No temporary folder: no work file can be made either, and the run stops at its
    // first one where it always has. A read-only installation: no run can change it.
    if (file.err == ENOENT || file.err == ENOTDIR || file.err == EROFS) return;
    refuse_for_errno(path, file.err);
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) {
    const int err = errno;
    ::close(file.fd);
    refuse_for_errno(path, err);
  }
  if (!S_ISREG(info.st_mode) || is_read_only(info)) {
    ::close(file.fd);
    refuse(path, msg::kAccessError, S_ISREG(info.st_mode) ? "nobody may write it" : "it is not a regular file");
  }
  if (!lock_open_file(path, file)) return;
  // Removed and made anew between the open and the lock, it may be another run's now.
  if (!path_names(path, file.fd)) {
    ::close(file.fd);
    refuse_moved(path);
  }
  held_lock = file.fd;
  held_path = path;
  set_replacement_check(confirm_installation_lock);
}

void confirm_installation_lock() {
  if (held_lock < 0 || path_names(held_path, held_lock)) return;
  refuse_moved(held_path);
}
