// The release of a file's cached pages behind its reading: what it was told goes from the
// page cache, and nothing else; nothing at all where a page waits to be written, where
// the program has one processor, or where no thread can be had. The file stays as it was.

#include "common/records/record_cache_release.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/records/record_channels.h"
#include "tests/support/child_process_support.h"
#include "tests/support/page_cache_support.h"
#include "tests/support/processor_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace page_cache_test;

constexpr int kIn = 1;
constexpr std::uint64_t kMiB = 1 << 20;

class RecordCacheRelease : public InScratchFolder {
 protected:
  void SetUp() override {
    if (!frees_cached_pages_here()) GTEST_SKIP() << "this file system keeps cached pages";
    for (std::size_t i = 0; bytes_.size() < 20 * kMiB; ++i) bytes_ += "\"cut " + std::to_string(i) + "\"\r\n";
  }
  void TearDown() override { close_all_channels_quietly(); }

  // The file, synced or not, open on the reading channel; returns a descriptor of the
  // test's own to look at it with.
  int open_file_of_cuts(bool synced = true) {
    if (synced) {
      write_synced("cuts.dat", bytes_);
    } else {
      write_bytes("cuts.dat", bytes_);
    }
    open_file("cuts.dat", kIn, FileMode::reading);
    return ::open("cuts.dat", O_RDONLY | O_CLOEXEC);
  }
  std::size_t pages_of(std::uint64_t bytes) const { return (bytes + page_size() - 1) / page_size(); }

  std::string bytes_;
};

// Told in steps and between them: freed up to the last offset told, the rest kept. The
// offsets are whole large pages of the cache (2 MiB at most), which go whole or not at all.
TEST_F(RecordCacheRelease, FreesWhatWasReadAndKeepsTheRest) {
  const struct {
    std::initializer_list<std::uint64_t> read_to;
    std::uint64_t freed_to;
  } cases[] = {
      {{2 * kMiB}, 2 * kMiB},                               // less than a step, freed when it stops
      {{10 * kMiB, 12 * kMiB, 18 * kMiB}, 18 * kMiB},       // steps, and a part of one
      {{12 * kMiB, 4 * kMiB}, 12 * kMiB},                   // an offset behind the last changes nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.freed_to);
    const int fd = open_file_of_cuts();
    ASSERT_EQ(cached_pages(fd), pages_of(bytes_.size()));
    {
      CacheRelease release(kIn);
      for (const std::uint64_t offset : c.read_to) release.read_up_to(offset);
    }
    EXPECT_EQ(cached_pages(fd, 0, c.freed_to), 0u);
    EXPECT_EQ(cached_pages(fd, c.freed_to), pages_of(bytes_.size() - c.freed_to));
    close_all_channels_quietly();
    ::close(fd);
    EXPECT_EQ(read_bytes("cuts.dat"), bytes_);
  }
}

// A step that ends inside a large page of the cache leaves that page; the next step
// frees it.
TEST_F(RecordCacheRelease, ALargePageThatAStepEndsInsideGoesWithTheNextStep) {
  const int fd = open_file_of_cuts();
  {
    CacheRelease release(kIn);
    release.read_up_to(9 * kMiB);
    // The first step done on its own, before the next is told.
    for (int wait = 0; wait < 10000 && cached_pages(fd, 0, 8 * kMiB) > 0; ++wait) ::usleep(1000);
    ASSERT_EQ(cached_pages(fd, 0, 8 * kMiB), 0u);
    release.read_up_to(18 * kMiB);
  }
  EXPECT_EQ(cached_pages(fd, 0, 18 * kMiB), 0u);
  ::close(fd);
}

// Read to its end: nothing of it stays, even once the channel has closed.
TEST_F(RecordCacheRelease, ReadAllFreesTheWholeFileAfterTheChannelCloses) {
  const int fd = open_file_of_cuts();
  {
    CacheRelease release(kIn);
    close_file(kIn);
    release.read_all();
  }
  EXPECT_EQ(cached_pages(fd), 0u);
  ::close(fd);
  EXPECT_EQ(read_bytes("cuts.dat"), bytes_);
}

// Freeing a page that waits to be written would write it first: such a file is left.
TEST_F(RecordCacheRelease, AFileWithPagesToWriteIsLeftAsItIs) {
  const int fd = open_file_of_cuts(false);
  const std::optional<std::uint64_t> waiting = pages_to_write(fd);
  if (!waiting) GTEST_SKIP() << "the kernel cannot tell the pages to write";
  ASSERT_GT(*waiting, 0u);
  {
    CacheRelease release(kIn);
    release.read_all();
  }
  EXPECT_EQ(pages_to_write(fd), waiting);
  EXPECT_EQ(cached_pages(fd), pages_of(bytes_.size()));
  ::close(fd);
}

// With the program's one processor, or with no thread to be had (a real RLIMIT_NPROC of
// 1, for a user of its own), the pages stay and nothing fails.
TEST_F(RecordCacheRelease, WithoutAProcessorOrAThreadNothingIsFreed) {
  const int fd = open_file_of_cuts();
  {
    const OnProcessors one(1);
    CacheRelease release(kIn);
    release.read_all();
  }
  EXPECT_EQ(cached_pages(fd), pages_of(bytes_.size()));

  if (::geteuid() != 0) GTEST_SKIP() << "a user of its own needs root";
  if (processors_available() < 2) GTEST_SKIP() << "one processor: no thread would start anyway";
  const int code = exit_code_with_process_limit(1, [&] {
    {
      CacheRelease release(kIn);
      release.read_all();
    }
    return cached_pages(fd) == pages_of(bytes_.size()) ? 0 : 11;
  });
  EXPECT_EQ(code, 0) << "10 setup, 11 pages freed";
  ::close(fd);
}

}  // namespace
