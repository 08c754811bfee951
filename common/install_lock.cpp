#include "common/install_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/dospath.h"
#include "common/error.h"

namespace {

// The open file description that holds the lock; -1 while none is held. It is not a
// record channel: closing every channel (a program start, the fatal report) leaves it,
// so that the lock lasts until the process has written its last byte.
int held_lock = -1;

void give_up_held_lock() {
  if (held_lock >= 0) ::close(held_lock);
  held_lock = -1;
}

// The lock file opened for writing, or -1 when it cannot be. Created through the DOS
// names, so that an existing INSTALL.LCK or a _TMP folder is found whatever its case,
// and every run meets the same file. O_CLOEXEC: a program start closes it, and so
// releases the lock; O_NONBLOCK: something that is not a file in its place never
// holds the open up.
int open_lock_file(const Installation& installation) {
  HostName host;
  try {
    host = resolve_name(installation.temporary_file(kLockFileName));
  } catch (const BasicError&) {
    // A root that the host cannot map (a drive that is not mapped, a forbidden byte):
    // the run's first file meets the same failure where the run has always met it.
    return -1;
  }
  int fd;
  do fd = ::open(host.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd >= 0 && fd <= STDERR_FILENO) {
    // Started with a standard descriptor closed, the lock file would take its number,
    // and what the program writes to standard output would go into it.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    fd = moved;
  }
  return fd;
}

}  // namespace

void lock_installation(const Installation& installation) {
  give_up_held_lock();
  const int fd = open_lock_file(installation);
  if (fd < 0) return;

  struct flock whole_file {};
  whole_file.l_type = F_WRLCK;
  whole_file.l_whence = SEEK_SET;
  whole_file.l_start = 0;
  whole_file.l_len = 0;  // to the end of the file, however long it grows
  int result;
  do result = ::fcntl(fd, F_OFD_SETLK, &whole_file);
  while (result != 0 && errno == EINTR);
  if (result == 0) {
    held_lock = fd;
    return;
  }
  const int err = errno;
  ::close(fd);
  // Another run holds the lock (the kernel says so with either errno). Every other
  // refusal (ENOLCK, EOPNOTSUPP, EINVAL: a file system or kernel without these locks)
  // leaves the run as it was before locks existed.
  if (err == EAGAIN || err == EACCES) fail(msg::kPermissionDenied);
}
