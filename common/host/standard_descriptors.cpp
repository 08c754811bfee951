#include "common/host/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <initializer_list>

namespace {

bool is_closed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// The lowest free descriptor is the one that is closed, so the open lands on it.
void occupy(int fd) {
  int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  // Without /dev/null (a bare chroot) the place is still taken: a descriptor that is
  // good for nothing, on which every read and write fails at once rather than reaching
  // some file the program opens later.
  if (opened < 0) opened = ::open("/", O_PATH | O_DIRECTORY);
  if (opened < 0 || opened == fd) return;
  ::dup2(opened, fd);
  ::close(opened);
}

}  // namespace

void open_missing_standard_descriptors() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (is_closed(fd)) occupy(fd);
  }
}
