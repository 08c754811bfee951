// Record files on a disk that has no room left: no inode for another file, no block for
// another byte, or no writing at all.

#include <filesystem>
#include <string>

#include "common/error.h"
#include "common/record_channels.h"
#include "common/record_file_operations.h"
#include "common/record_format.h"
#include "tests/support/record_testing.h"
#include "tests/unit/common/small_disk_support.h"
#include "tests/unit/test_support.h"

namespace fs = std::filesystem;

namespace {

class SmallDisk : public InScratchFolder {
 protected:
  void SetUp() override { fs::create_directory(disk_); }
  void TearDown() override { close_all_channels_quietly(); }

  void run(const std::string& options, const std::function<std::string()>& checks) {
    const SmallDiskRun result = on_small_disk(disk_, options, checks);
    if (result.skipped) GTEST_SKIP() << result.report;
    EXPECT_EQ(result.report, "");
  }

  static std::string write_file(const std::string& name, const std::string& field) {
    return error_of([&] {
      open_file(name, 1, FileMode::writing);
      write_record(1, {field});
      close_file(1);
    });
  }

  std::string disk_ = (scratch_.path() / "disk").string();
};

// The folder has no room for another file (the tmpfs has no inode left): creating one is
// "Too many files", while emptying, extending and renaming files that exist go on.
TEST_F(SmallDisk, NoRoomForAnotherFileIsTooManyFiles) {
  run("size=1m,nr_inodes=4", [] {
    Checks checks;
    for (const char* name : {"a.dat", "b.dat", "c.dat"}) checks.expect(name, write_file(name, "x"), "");
    checks.expect("create for writing", error_of([] { open_file("d.dat", 1, FileMode::writing); }),
                  msg::kTooManyFiles);
    checks.expect("create for appending", error_of([] { open_file("d.dat", 1, FileMode::appending); }),
                  msg::kTooManyFiles);
    checks.expect("no file left behind", fs::exists("d.dat") ? "d.dat" : "", "");
    checks.expect("empty an existing file", write_file("A.DAT", "new"), "");
    checks.expect("extend an existing file", error_of([] {
                    open_file("b.dat", 2, FileMode::appending);
                    write_record(2, {"more"});
                    close_file(2);
                  }),
                  "");
    checks.expect("rename", error_of([] { rename_file("c.dat", "e.dat"); }), "");
    checks.expect("replace", error_of([] { replace_file("e.dat", "a.dat"); }), "");
    checks.expect("replaced", read_bytes("a.dat"), "\"x\"\r\n");
    checks.expect("extended", read_bytes("b.dat"), "\"x\"\r\n\"more\"\r\n");
    return checks.report();
  });
}

// The disk takes fewer bytes than written: "Disk full" at the write that does not fit, or
// at the close for bytes still in the buffer, and the channel is closed first.
TEST_F(SmallDisk, NoRoomForMoreBytesIsDiskFull) {
  run("size=64k,nr_inodes=100", [] {
    Checks checks;
    const std::string record(1000, 'r');
    std::string error;
    open_file("big.dat", 1, FileMode::writing);
    for (int i = 0; i < 200 && error.empty(); ++i) error = error_of([&] { write_record(1, {record}); });
    if (error.empty()) error = error_of([] { close_file(1); });
    checks.expect("writing past the disk", error, msg::kDiskFull);
    checks.expect("channel closed", error_of([] { at_end(1); }), msg::kBadFileNameOrNumber);

    // The disk is full now: a small record waits in the buffer until the close.
    open_file("small.dat", 2, FileMode::writing);
    write_record(2, {"small"});
    checks.expect("close of a full disk", error_of([] { close_file(2); }), msg::kDiskFull);
    checks.expect("closed", error_of([] { write_record(2, {"x"}); }), msg::kBadFileNameOrNumber);
    checks.expect("appending on a full disk", error_of([] {
                    open_file("small.dat", 3, FileMode::appending);
                    write_record(3, {"more"});
                    close_file(3);
                  }),
                  msg::kDiskFull);
    checks.expect("channel free again", error_of([] { open_file("small.dat", 2, FileMode::reading); }), "");
    close_file();
    return checks.report();
  });
}

// A disk that refuses every change: opening for writing and deleting are refused by the
// file system ("Path/File access error"), a rename too ("Illegal function call"), and a
// replacement with the message of the deletion it stands for.
TEST_F(SmallDisk, ReadOnlyDiskRefusesChanges) {
  const std::string disk = disk_;
  run("size=1m", [disk] {
    Checks checks;
    checks.expect("prepare data", write_file("data.dat", "old"), "");
    checks.expect("prepare work file", write_file("work.tmp", "new"), "");
    if (!remount_read_only(disk)) return std::string("cannot remount the tmpfs read-only");
    checks.expect("write", error_of([] { open_file("data.dat", 1, FileMode::writing); }), msg::kAccessError);
    checks.expect("append", error_of([] { open_file("data.dat", 1, FileMode::appending); }), msg::kAccessError);
    checks.expect("create", error_of([] { open_file("new.dat", 1, FileMode::writing); }), msg::kAccessError);
    checks.expect("delete", error_of([] { delete_files("*.dat"); }), msg::kAccessError);
    checks.expect("rename", error_of([] { rename_file("data.dat", "other.dat"); }), msg::kIllegalFunctionCall);
    checks.expect("replace", error_of([] { replace_file("work.tmp", "data.dat"); }), msg::kAccessError);
    checks.expect("read", error_of([] {
                    open_file("DATA.DAT", 1, FileMode::reading);
                    if (read_field(1) != "old") fail("changed");
                    close_file(1);
                  }),
                  "");
    checks.expect("work file kept", read_bytes("work.tmp"), "\"new\"\r\n");
    return checks.report();
  });
}

}  // namespace
