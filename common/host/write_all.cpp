/*
 * Calls write on whatever remains, since one call may take only part of the bytes.
 */
#include "common/host/write_all.h"

#include <unistd.h>
#include <cerrno>

int write_all(int fd, std::string_view bytes, const std::function<bool()>& wait_writable) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable && wait_writable()) continue;
      return errno;
    }
    // A write that returns zero sets no errno, and repeating it could loop for ever.
    if (written == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}
