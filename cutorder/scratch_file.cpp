/*
 * Opens a file without a lasting name and moves whole blocks of bytes to and from it. The
 * constructor gets the descriptor and the destructor closes it. Reads and writes pass their offset
 * with each call, so they share no file position, and both loop until the full size is done or
 * fail.
 */
#include "cutorder/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "common/host/error.h"
#include "common/host/host_path.h"

namespace {

int open_nameless(const std::string& folder) {
#if defined(O_TMPFILE)
  int fd;
  do fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd >= 0) return fd;
  // Other errors (a missing folder, no room) are the folder's, and a name fails alike.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail_errno_at(FileAction::open_write, errno, folder);
#endif
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = join_path(folder, ".index-" + std::to_string(random()) + ".scratch");
    // O_EXCL makes a name already taken fail with EEXIST instead of opening that file; the next
    // attempt draws another name.
    const int named = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (named >= 0) {
      ::unlink(path.c_str());
      return named;
    }
    if (errno != EEXIST && errno != EINTR) fail_errno_at(FileAction::open_write, errno, path);
  }
  fail_errno(FileAction::open_write, EEXIST);
}

}  // namespace

ScratchFile::ScratchFile(const std::string& folder) : fd_(open_nameless(folder)) {}

ScratchFile::~ScratchFile() { ::close(fd_); }

void ScratchFile::write_at(const void* bytes, std::size_t size, std::uint64_t offset) {
  const char* from = static_cast<const char*>(bytes);
  while (size > 0) {
    // May take fewer bytes than asked: after 1000 of 4096, the next round writes 3096 from 1000
    // further on.
    const ssize_t written = ::pwrite(fd_, from, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) fail_errno(FileAction::write, errno);
    if (written == 0) fail(msg::kDiskFull);
    from += written;
    size -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
}

void ScratchFile::read_at(void* bytes, std::size_t size, std::uint64_t offset) const {
  char* into = static_cast<char*>(bytes);
  while (size > 0) {
    const ssize_t got = ::pread(fd_, into, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail_errno(FileAction::read, errno);
    // The file holds what was written to it: a short file is the host's fault.
    if (got == 0) fail(msg::kDeviceIoError);
    into += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
}

void ScratchFile::resize_to_zeros(std::uint64_t size) {
  // Cutting to 0 first discards the old contents; cutting straight to the new size would keep the
  // old bytes below it.
  if (::ftruncate(fd_, 0) != 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    fail_errno(FileAction::write, errno);
  }
}
