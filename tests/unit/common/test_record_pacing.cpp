// What a file is for, said when it is opened: a new copy of a data file starts its way to
// the disk every megabyte or so while it is written, a work file is not written out at
// its close, and neither changes a byte.
//
// The write-back requests are seen where they leave the program: this test binary
// defines sync_file_range itself, counts the calls per descriptor and hands them on to
// the C library.

#include <dlfcn.h>
#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/record_bulk.h"
#include "common/record_channels.h"
#include "common/record_format.h"
#include "tests/support/record_testing.h"
#include "tests/unit/test_support.h"

namespace {

std::map<int, int> writeback_requests;  // by descriptor

}  // namespace

extern "C" int sync_file_range(int fd, off_t offset, off_t count, unsigned int flags) {
  ++writeback_requests[fd];
  using Real = int (*)(int, off_t, off_t, unsigned int);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "sync_file_range"));
  return real != nullptr ? real(fd, offset, count, flags) : 0;
}

namespace {

constexpr int kOut = 1;
constexpr int kIn = 2;
constexpr std::size_t kMegabyte = record_io::kWritebackStep;

class RecordPacing : public InScratchFolder {
 protected:
  void SetUp() override { writeback_requests.clear(); }
  void TearDown() override { close_all_channels_quietly(); }

  int requests_for(int channel) { return writeback_requests[record_io::channels[channel].fd]; }
};

// Records of some 30 bytes, about `megabytes` in all: their bytes, and written.
std::size_t records_in(std::size_t megabytes) { return megabytes * kMegabyte / 30; }

std::string records_of(std::size_t megabytes) {
  std::string bytes;
  for (std::size_t i = 0; i < records_in(megabytes); ++i) {
    bytes += "\"field " + std::to_string(i) + "\",\"" + std::string(i % 23, 'x') + "\"\r\n";
  }
  return bytes;
}

void write_records_of(int channel, std::size_t megabytes) {
  for (std::size_t i = 0; i < records_in(megabytes); ++i) {
    write_record(channel, {"field " + std::to_string(i), std::string(i % 23, 'x')});
  }
}

// Every megabyte handed to the host, whether record by record or by the bulk copy.
TEST_F(RecordPacing, ANewCopyStartsItsWritebackEveryMegabyte) {
  open_file("copy.dat", kOut, FileMode::writing, FileUse::new_copy);
  write_records_of(kOut, 3);
  const int after_records = requests_for(kOut);
  // The buffer goes out in pieces of 64 KB, so a request follows within one of them.
  EXPECT_GE(after_records, 2);
  EXPECT_LE(after_records, 3);

  write_bytes("input.dat", records_of(4));
  open_file("input.dat", kIn, FileMode::reading);
  copy_fields_as_records(kIn, kOut);
  const std::uintmax_t written = std::filesystem::file_size("copy.dat");
  const int requests = requests_for(kOut);
  close_file();
  EXPECT_GE(requests, static_cast<int>(written / (kMegabyte + record_io::kBufferSize)) - 1);
  EXPECT_LE(requests, static_cast<int>(written / kMegabyte));
}

TEST_F(RecordPacing, OtherFilesAreLeftToTheHost) {
  const FileUse uses[] = {FileUse::record_file, FileUse::work_file};
  for (FileUse use : uses) {
    writeback_requests.clear();
    open_file("other.dat", kOut, FileMode::writing, use);
    write_records_of(kOut, 3);
    close_file(kOut);
    open_file("other.dat", kOut, FileMode::appending, use);
    write_records_of(kOut, 2);
    close_file(kOut);
    EXPECT_TRUE(writeback_requests.empty()) << static_cast<int>(use);
  }
  // What a file is for counts only while it is open on its channel.
  open_file("copy.dat", kOut, FileMode::writing, FileUse::new_copy);
  close_file(kOut);
  open_file("copy.dat", kOut, FileMode::writing);
  write_records_of(kOut, 3);
  close_file(kOut);
  EXPECT_TRUE(writeback_requests.empty());
}

// The same bytes for every use: written anew, appended over an end mark that is to be
// cut, and beside a channel that reads.
TEST_F(RecordPacing, EveryUseWritesTheSameBytes) {
  for (FileUse use : {FileUse::record_file, FileUse::work_file, FileUse::new_copy}) {
    SCOPED_TRACE(static_cast<int>(use));
    write_bytes("old.dat", "\"old\"\r\n\x1A" "behind the mark");
    write_bytes("kept.dat", "\"a\",\"b\"\r\n");
    open_file("new.dat", 1, FileMode::writing, use);
    write_record(1, {"x", "y"});
    open_file("old.dat", 2, FileMode::appending, use);
    write_record(2, {"more"});
    open_file("kept.dat", 3, FileMode::reading, use);
    EXPECT_EQ(read_field(3), "a");
    write_records_of(1, 2);
    EXPECT_EQ(read_field(3), "b");
    EXPECT_TRUE(at_end(3));
    close_file();
    EXPECT_EQ(read_bytes("new.dat"), "\"x\",\"y\"\r\n" + records_of(2));
    EXPECT_EQ(read_bytes("old.dat"), "\"old\"\r\n\"more\"\r\n");
    EXPECT_EQ(read_bytes("kept.dat"), "\"a\",\"b\"\r\n");
  }
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(RecordPacing, WorkFilesLeaveNoDescriptorOpen) {
  const std::size_t before = open_descriptors();
  for (int i = 0; i < 100; ++i) {
    open_file("work.dat", kOut, FileMode::writing, FileUse::work_file);
    write_record(kOut, {"w"});
    close_file(kOut);
  }
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(read_bytes("work.dat"), "\"w\"\r\n");
}

}  // namespace
