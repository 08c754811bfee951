#pragma once
// The cached pages of a file read for the last time, because a new copy is about to take
// its name (the old cuts file in a rearrangement or a deletion), freed while the new copy
// is written: the new copy then takes memory that has just been freed instead of memory
// that has been free for long. A system in a virtual machine that hands long-free
// memory back to its host pays a fault there for every page written into such memory,
// several times the copy of the page: at 2.3 GB the join of a rearrangement took 3 to
// 5 s in it and 1 s in the old file's memory. Elsewhere it saves evicting other files'
// pages later.
//
// The file itself is never changed, only the host's cache of it, and only where no page
// of it waits to be written (freeing such a page writes it out first, bytes that the
// replacement would never have written). Where the host cannot tell that (a kernel
// without cachestat), where the program has no processor to spare, or where no thread
// can be had, nothing is freed and nothing else changes.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

/// Frees a file's cached pages behind its reading, on a thread of its own that takes no
/// signal; the program's thread only says how far it has read. Stopped and waited for
/// when it goes out of scope, after freeing what it was told.
class CacheRelease {
 public:
  /// For the file open on the reading channel `channel_number`. The descriptor is its
  /// own, so that the channel may close first.
  explicit CacheRelease(int channel_number);
  ~CacheRelease();
  CacheRelease(const CacheRelease&) = delete;
  CacheRelease& operator=(const CacheRelease&) = delete;

  /// Nothing before `offset` will be read again.
  void read_up_to(std::uint64_t offset);
  /// Nothing of the file will be read again.
  void read_all();

 private:
  void release_as_told();

  int fd_ = -1;
  // The program's thread's: how far it has read, and how far it has told the helper,
  // which it tells a whole step at a time.
  std::uint64_t read_to_ = 0;
  std::uint64_t told_ = 0;
  std::mutex mutex_;
  std::condition_variable told_more_;
  std::uint64_t release_to_ = 0;  // under mutex_
  bool stopping_ = false;         // under mutex_
  std::thread thread_;
};
