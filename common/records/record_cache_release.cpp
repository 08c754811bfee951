#include "common/records/record_cache_release.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <limits>
#include <system_error>

#include "common/records/record_channels.h"
#include "common/records/record_threads.h"

using namespace record_io;

namespace {

// The pages are freed in steps of this much, so that the program's thread wakes the
// helper a few hundred times for a file of gigabytes, and each step is one call.
constexpr std::uint64_t kReleaseStep = 8u << 20;
constexpr std::uint64_t kWholeFile = std::numeric_limits<std::uint64_t>::max();

// cachestat(2), which the C library may not name yet: the same number on every
// architecture, and the layouts of the kernel's interface.
#if defined(SYS_cachestat)
constexpr long kCachestat = SYS_cachestat;
#else
constexpr long kCachestat = 451;
#endif
struct CachestatRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // 0: to the end of the file
};
struct Cachestat {
  std::uint64_t cached = 0;
  std::uint64_t dirty = 0;
  std::uint64_t writeback = 0;
  std::uint64_t evicted = 0;
  std::uint64_t recently_evicted = 0;
};

// Whether the host says that no cached page of the file waits to be written.
bool nothing_waits_to_be_written(int fd) {
  CachestatRange whole;
  Cachestat counts;
  if (::syscall(kCachestat, fd, &whole, &counts, 0) != 0) return false;
  return counts.dirty == 0;
}

}  // namespace

CacheRelease::CacheRelease(int channel_number) {
  const Channel* channel = reading_channel(channel_number);
  // It mostly sleeps, and frees a step in a small part of the time the program's thread
  // takes to read one; still, not on the program's only processor.
  if (channel == nullptr || helpers_to_start(1, 1) == 0) return;
  fd_ = ::fcntl(channel->fd, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) return;
  try {
    thread_ = thread_without_signals([this] { release_as_told(); });
  } catch (const std::system_error&) {
    // No thread to be had (a process limit): the pages stay, as they would have.
  }
}

CacheRelease::~CacheRelease() {
  if (thread_.joinable()) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      release_to_ = read_to_;
      stopping_ = true;
    }
    told_more_.notify_one();
    thread_.join();
  }
  if (fd_ >= 0) ::close(fd_);
}

void CacheRelease::read_up_to(std::uint64_t offset) {
  if (!thread_.joinable() || offset <= read_to_) return;
  read_to_ = offset;
  if (offset - told_ < kReleaseStep && offset != kWholeFile) return;  // at the next step, or when it stops
  told_ = offset;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    release_to_ = offset;
  }
  told_more_.notify_one();
}

void CacheRelease::read_all() { read_up_to(kWholeFile); }

void CacheRelease::release_as_told() {
  if (!nothing_waits_to_be_written(fd_)) return;
  std::uint64_t released = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    told_more_.wait(lock, [&] { return stopping_ || release_to_ > released; });
    const std::uint64_t to = release_to_;
    const bool last = stopping_;
    lock.unlock();
    if (to > released) {
      // From the file's start every time: the cache keeps a large page that a range
      // covers only in part, so one that the last step's end cut through goes now. What
      // is already gone costs next to nothing to pass over.
      (void)::posix_fadvise(fd_, 0, to == kWholeFile ? 0 : static_cast<off_t>(to), POSIX_FADV_DONTNEED);
      released = to;
    }
    if (last) return;
    lock.lock();
  }
}

