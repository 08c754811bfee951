#pragma once
// What the host's page cache holds of a file: for the tests of the release of an old
// file's cached pages (common/records/record_cache_release.h).

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "tests/support/test_support.h"

namespace page_cache_test {

inline std::size_t page_size() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

/// The pages of the file open as `fd` that the page cache holds, of those that lie
/// wholly or partly in [from, to); to beyond the end means to the end.
inline std::size_t cached_pages(int fd, std::uint64_t from = 0, std::uint64_t to = UINT64_MAX) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size == 0) return 0;
  const auto size = static_cast<std::size_t>(info.st_size);
  void* const mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) return 0;
  std::vector<unsigned char> cached((size + page_size() - 1) / page_size());
  ::mincore(mapped, size, cached.data());
  ::munmap(mapped, size);
  std::size_t count = 0;
  for (std::size_t page = from / page_size(); page < cached.size() && page * page_size() < to; ++page)
    count += cached[page] & 1;
  return count;
}

/// The pages of the file open as `fd` that wait to be written, as cachestat tells;
/// nothing when the kernel cannot tell.
inline std::optional<std::uint64_t> pages_to_write(int fd) {
  struct {
    std::uint64_t offset = 0, length = 0;
  } whole;
  struct {
    std::uint64_t cached, dirty, writeback, evicted, recently_evicted;
  } counts{};
#if defined(SYS_cachestat)
  const long cachestat = SYS_cachestat;
#else
  const long cachestat = 451;
#endif
  if (::syscall(cachestat, fd, &whole, &counts, 0) != 0) return std::nullopt;
  return counts.dirty;
}

/// Writes `bytes` to `file` and syncs it, which leaves it in the page cache with no
/// page to write.
inline void write_synced(const std::filesystem::path& file, std::string_view bytes) {
  write_bytes(file, bytes);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ::fsync(fd);
  ::close(fd);
}

/// Whether the file system of the current folder frees a synced file's cached pages
/// when asked to (tmpfs, for one, keeps them).
inline bool frees_cached_pages_here() {
  const std::filesystem::path probe = "page-cache-probe.tmp";
  write_synced(probe, std::string(4 * page_size(), 'p'));
  const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  const bool freed = cached_pages(fd) == 0;
  ::close(fd);
  std::filesystem::remove(probe);
  return freed;
}

}  // namespace page_cache_test
