#include "common/records/record_channels.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/host/dospath.h"
#include "common/host/error.h"
#include "common/host/interruption.h"
#include "common/host/write_all.h"

namespace record_io {

ChannelTable channels;

void fail_bad_channel() { fail(msg::kBadFileNameOrNumber); }

namespace {

// A hint only: a host that cannot start the write-back changes nothing, and is not told.
// The whole file is named; pages already on their way or clean are passed over.
void start_writeback(int fd) { (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

// Bytes handed to the host go out through here, so that a new copy is paced by what it
// holds, whoever wrote it: record by record, or in bulk.
int write_out(Channel& channel, const char* bytes, std::size_t count) {
  if (const int err = write_all(channel.fd, std::string_view(bytes, count))) return err;
  channel.handed += count;
  if (channel.use == FileUse::new_copy) {
    channel.unpaced += count;
    if (channel.unpaced >= kWritebackStep) {
      start_writeback(channel.fd);
      channel.unpaced = 0;
    }
  }
  return 0;
}

// A work file is written over in place from its first byte, and cut after its last one
// at the close, so that it holds the run's bytes alone: emptying it at the open would
// free every block of the previous run's copy first, which costs about as much as
// writing it. Returns 0 or an errno.
int cut_after_last_byte(Channel& channel) {
  if (!channel.cut_at_close) return 0;
  const off_t end = ::lseek(channel.fd, 0, SEEK_CUR);
  if (end < 0) return errno;
  return ::ftruncate(channel.fd, end) == 0 ? 0 : errno;
}

void release(Channel& channel) {
  if (channel.fd >= 0) {
    // A failed write or the fatal report: no old byte stays behind the new ones.
    cut_after_last_byte(channel);
    ::close(channel.fd);
  }
  channel.fd = -1;
  channel.position = 0;
  channel.length = 0;
  channel.data_ended = false;
  channel.truncate_pending = false;
  channel.truncate_at = 0;
  channel.cut_at_close = false;
  channel.use = FileUse::record_file;
  channel.unpaced = 0;
  channel.handed = 0;
}

// The bytes of the buffer and any end mark to cut; returns 0 or an errno.
int hand_over(Channel& channel) {
  if (channel.mode == FileMode::reading || channel.length == 0) return 0;
  if (channel.truncate_pending) {
    // Old bytes behind the end mark would otherwise show through after the new records.
    if (::ftruncate(channel.fd, channel.truncate_at) != 0) return errno;
    channel.truncate_pending = false;
  }
  const int err = write_out(channel, channel.buffer.get(), channel.length);
  channel.length = 0;
  return err;
}

[[noreturn]] void fail_closed(Channel& channel, FileAction action, int err) {
  release(channel);
  fail_errno(action, err);
}

void check_no_clash(const struct stat& info, FileMode mode) {
  for (const Channel& other : channels) {
    if (!other.is_open() || other.device != info.st_dev || other.inode != info.st_ino) continue;
    if (mode != FileMode::reading || other.mode != FileMode::reading) fail(msg::kFileAlreadyOpen);
  }
}

int open_flags(FileMode mode) {
  switch (mode) {
    case FileMode::reading: return O_RDONLY | O_CLOEXEC;
    // Never through a link, and never emptied by the open itself: what stands in the
    // file's place is looked at first (open_to_write).
    case FileMode::writing: return O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    case FileMode::appending:
      return O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;  // the end mark is looked for before writing
  }
  return O_RDONLY | O_CLOEXEC;
}

FileAction open_action(FileMode mode) {
  switch (mode) {
    case FileMode::reading: return FileAction::open_read;
    case FileMode::writing: return FileAction::open_write;
    case FileMode::appending: return FileAction::open_append;
  }
  return FileAction::open_read;
}

int open_without_waiting(const std::string& path, int flags) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// What stands in the place of a file to be written or appended to, looked at without
// following a link: a link is never written through (open_to_write), anything else
// that is not a regular file is refused, and so are a read-only file and a clash, as
// a file of its own would be.
void check_place_to_write(const std::string& path, FileMode mode) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return;
  if (!S_ISREG(info.st_mode)) fail(msg::kAccessError);
  if (is_read_only(info)) fail(msg::kAccessError);
  check_no_clash(info, mode);
}

// A file to be written: opened where it stands, or made anew where a link or a second
// name stands in its place. Written through, either would change a file elsewhere (the
// temporary folder is writable by every operator: a link planted there would have a
// root run overwrite any file). So is a file that another user's run left and this user
// may not write (a work file of root's run, with the umask's mode): every run rewrites
// it whole, and the folder is every operator's. The new file is made with O_EXCL, so
// that nothing put back in the moment between is followed either. A read-only file
// never comes here (check_place_to_write). Returns -1 with errno on failure.
int open_to_write(const std::string& path) {
  int fd = open_without_waiting(path, open_flags(FileMode::writing));
  if (fd >= 0) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink == 1) return fd;
    ::close(fd);
  } else if (errno != ELOOP && errno != EACCES) {
    return -1;
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    fd = open_without_waiting(path, open_flags(FileMode::writing) | O_EXCL);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EACCES;  // something keeps being put back there
  return -1;
}

int open_host_file(const std::string& path, FileMode mode) {
  if (mode == FileMode::writing) return open_to_write(path);
  const int fd = open_without_waiting(path, open_flags(mode));
  // A link in the place of a file to be appended to: it would be written through.
  if (fd < 0 && mode == FileMode::appending && errno == ELOOP) errno = EACCES;
  return fd;
}

// New records go over the first 1Ah among the last 128 bytes, or after the last byte.
void place_for_appending(Channel& channel) {
  constexpr off_t kTail = 128;
  const off_t size = ::lseek(channel.fd, 0, SEEK_END);
  if (size < 0) fail_closed(channel, FileAction::open_append, errno);
  const off_t from = size > kTail ? size - kTail : 0;
  char tail[kTail];
  ssize_t got;
  do got = ::pread(channel.fd, tail, static_cast<std::size_t>(size - from), from);
  while (got < 0 && errno == EINTR);
  if (got < 0) fail_closed(channel, FileAction::read, errno);
  if (const void* mark = std::memchr(tail, 0x1A, static_cast<std::size_t>(got))) {
    const off_t at = from + (static_cast<const char*>(mark) - tail);
    if (::lseek(channel.fd, at, SEEK_SET) < 0) fail_closed(channel, FileAction::open_append, errno);
    channel.truncate_pending = true;
    channel.truncate_at = at;
  }
}

}  // namespace

bool is_open_on_a_channel(const struct stat& info) {
  for (const Channel& channel : channels) {
    if (channel.is_open() && channel.device == info.st_dev && channel.inode == info.st_ino) return true;
  }
  return false;
}

bool refill(Channel& channel) {
  if (channel.data_ended) return false;
  // Once per buffer, before anything changes: a break leaves the channel as it was.
  interruption_point();
  channel.position = 0;
  channel.length = 0;
  ssize_t got;
  do got = ::read(channel.fd, channel.buffer.get(), kBufferSize);
  while (got < 0 && errno == EINTR);
  if (got < 0) fail_errno(FileAction::read, errno);
  if (got == 0) {
    channel.data_ended = true;
    return false;
  }
  // The end mark is found once per buffer, so that the field scanners never look for it.
  if (const void* mark = std::memchr(channel.buffer.get(), 0x1A, static_cast<std::size_t>(got))) {
    got = static_cast<const char*>(mark) - channel.buffer.get();
    channel.data_ended = true;
  }
  channel.length = static_cast<std::size_t>(got);
  return got > 0;
}

void flush(Channel& channel) {
  if (const int err = hand_over(channel)) fail_closed(channel, FileAction::write, err);
}

void read_on_at(Channel& channel, std::uint64_t offset) {
  if (::lseek(channel.fd, static_cast<off_t>(offset), SEEK_SET) < 0) fail_errno(FileAction::read, errno);
  channel.position = 0;
  channel.length = 0;
  channel.data_ended = false;
}

void put_large(Channel& channel, const char* bytes, std::size_t count) {
  flush(channel);
  if (count >= kBufferSize) {
    if (channel.truncate_pending) {
      if (::ftruncate(channel.fd, channel.truncate_at) != 0) fail_closed(channel, FileAction::write, errno);
      channel.truncate_pending = false;
    }
    if (const int err = write_out(channel, bytes, count)) fail_closed(channel, FileAction::write, err);
    return;
  }
  std::memcpy(channel.buffer.get(), bytes, count);
  channel.length = count;
}

}  // namespace record_io

using namespace record_io;

void open_file(std::string_view dos_name, int channel_number, FileMode mode, FileUse use) {
  Channel& channel = channel_slot(channel_number);
  if (channel.is_open()) fail(msg::kFileAlreadyOpen);
  const HostName host = resolve_name(dos_name, false);

  // Only a regular file is a record file. A FIFO, a device or a socket could block the
  // open or every read, or never end (/dev/zero): it is refused before it is opened, and
  // again after (it may have taken the file's place since), by an open that does not
  // wait for it (O_NONBLOCK, O_NOCTTY), before a byte of it is read or emptied.
  struct stat info {};
  if (mode == FileMode::reading) {
    if (::stat(host.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) fail(msg::kAccessError);
  } else {
    check_place_to_write(host.path, mode);
  }

  const int fd = open_host_file(host.path, mode);
  if (fd < 0) fail_errno_at(open_action(mode), errno, host.path);
  if (::fstat(fd, &info) != 0) {
    const int err = errno;
    ::close(fd);
    fail_errno(open_action(mode), err);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    fail(msg::kAccessError);
  }
  try {
    check_no_clash(info, mode);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Opening for writing empties the file, but only now that it is known to be a file
  // of its own; a work file is cut at its close instead.
  const bool in_place = mode == FileMode::writing && use == FileUse::work_file;
  if (mode == FileMode::writing && !in_place && info.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    fail_errno(open_action(mode), err);
  }
  // A regular file never blocks; the flag goes all the same, so that the descriptor is
  // the one a plain open gives.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  if (!channel.buffer) channel.buffer = std::make_unique<char[]>(kBufferSize + kBufferPadding);
  channel.fd = fd;
  channel.mode = mode;
  channel.device = info.st_dev;
  channel.inode = info.st_ino;
  channel.position = 0;
  channel.length = 0;
  channel.data_ended = false;
  channel.truncate_pending = false;
  channel.cut_at_close = in_place;
  channel.use = mode == FileMode::reading ? FileUse::record_file : use;
  channel.unpaced = 0;
  channel.handed = 0;
  if (mode == FileMode::appending) place_for_appending(channel);
}

std::uint64_t bytes_written(int channel_number) {
  const Channel& channel = open_channel(channel_number);
  if (channel.mode == FileMode::reading) fail_bad_channel();
  return channel.handed + channel.length;
}

std::uint64_t bytes_on_host(int channel_number) {
  const Channel& channel = open_channel(channel_number);
  if (channel.mode == FileMode::reading) fail_bad_channel();
  return channel.handed;
}

int open_beside(int channel_number) {
  const Channel& channel = open_channel(channel_number);
  const std::string self = "/proc/self/fd/" + std::to_string(channel.fd);
  const int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  // The very file, not another that /proc would show under that number.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_dev != channel.device || info.st_ino != channel.inode) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void close_file(int channel_number) {
  Channel& channel = channel_slot(channel_number);
  if (!channel.is_open()) return;
  if (const int err = hand_over(channel)) fail_closed(channel, FileAction::write, err);
  if (const int err = cut_after_last_byte(channel)) fail_closed(channel, FileAction::write, err);
  const int fd = channel.fd;
  channel.fd = -1;
  release(channel);
  if (::close(fd) != 0 && errno != EINTR) fail_errno(FileAction::write, errno);
}

void close_all_channels_quietly() noexcept {
  for (Channel& channel : channels) {
    if (!channel.is_open()) continue;
    hand_over(channel);
    release(channel);
  }
}
