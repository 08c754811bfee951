// Deleting, renaming and replacing record files.

#include "common/records/record_file_operations.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/host/error.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "tests/support/record_test_helpers.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The names come back sorted by byte value because a directory iterator promises no order, so the
// lists expected in the tests must be sorted too: capitals stand before small letters, as in
// "X.TMP" before "y.tmp". A missing folder gives the same empty list as an empty one.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Drive C: holds an installation in capitals; drive D: is a second drive.
class RecordFileOperations : public InScratchFolder {
 protected:
  void SetUp() override {
    c_ = scratch_.path() / "C";
    d_ = scratch_.path() / "D";
    fs::create_directories(c_ / "R" / "_DAT");
    fs::create_directories(c_ / "R" / "_TMP");
    fs::create_directories(d_);
    ::setenv("DOS_DRIVE_C", c_.c_str(), 1);
    ::setenv("DOS_DRIVE_D", d_.c_str(), 1);
  }
  // Channels outlive a test that stops between open_file and close_file, so they are closed here,
  // or the next test would find its channel number or its file still in use.
  void TearDown() override {
    close_all_channels_quietly();
    ::unsetenv("DOS_DRIVE_C");
    ::unsetenv("DOS_DRIVE_D");
  }
  fs::path dat() const { return c_ / "R" / "_DAT"; }
  fs::path tmp() const { return c_ / "R" / "_TMP"; }
  // Host folders behind the two drive letters. The tests reach the same file both ways: dat() /
  // "B.DAT" on the host is C:\R\_DAT\b.dat to the functions under test.
  fs::path c_, d_;
};

// ---- delete_files ----------------------------------------------------------------------

TEST_F(RecordFileOperations, DeleteMatchingFiles) {
  struct Case {
    const char* pattern;
    std::vector<std::string> left;
  };
  const std::vector<std::string> start = {"A.ZIP", "AB.ZIP", "ABCD.ZIP", "ELVOR038", "ELVOR038.EXE", "X.TMP", "y.tmp"};
  const Case cases[] = {
      {"C:\\r\\_tmp\\???.zip", {"ABCD.ZIP", "ELVOR038", "ELVOR038.EXE", "X.TMP", "y.tmp"}},
      {"C:\\r\\_tmp\\elvor*.*", {"A.ZIP", "AB.ZIP", "ABCD.ZIP", "X.TMP", "y.tmp"}},
      {"C:\\r\\_tmp\\*.tmp", {"A.ZIP", "AB.ZIP", "ABCD.ZIP", "ELVOR038", "ELVOR038.EXE"}},
      {"C:\\r\\_tmp\\*", {"A.ZIP", "AB.ZIP", "ABCD.ZIP", "ELVOR038.EXE", "X.TMP", "y.tmp"}},
      {"C:\\r\\_tmp\\x.tmp", {"A.ZIP", "AB.ZIP", "ABCD.ZIP", "ELVOR038", "ELVOR038.EXE", "y.tmp"}},
      {"C:\\r\\_tmp\\*.*", {}},
  };
  for (const auto& c : cases) {
    // The full set is written again for each pattern, since the round before has deleted part of
    // it.
    for (const auto& name : start) write_bytes(tmp() / name, "x");
    delete_files(c.pattern);
    EXPECT_EQ(names_in(tmp()), c.left) << c.pattern;
    for (const auto& entry : fs::directory_iterator(tmp())) fs::remove(entry);
  }
}

TEST_F(RecordFileOperations, DeleteKeepsHiddenFilesAndFolders) {
  write_bytes(tmp() / ".KEEP.TMP", "x");
  fs::create_directory(tmp() / "SUB.TMP");
  // The one file that the pattern may take, so that the first call succeeds. When the same call is
  // made again only the hidden file and the folder are left, and these count as no match: the
  // result is kFileNotFound, not a silent success.
  write_bytes(tmp() / "GO.TMP", "x");
  delete_files("C:\\R\\_TMP\\*.TMP");
  EXPECT_EQ(names_in(tmp()), (std::vector<std::string>{".KEEP.TMP", "SUB.TMP"}));
  EXPECT_EQ(error_of([] { delete_files("C:\\R\\_TMP\\*.TMP"); }), msg::kFileNotFound);
  // A folder is not found even when it is named in full, without a wildcard.
  EXPECT_EQ(error_of([] { delete_files("C:\\R\\_TMP\\sub.tmp"); }), msg::kFileNotFound);
}

TEST_F(RecordFileOperations, DeleteFailures) {
  write_bytes(dat() / "ALAKOPA.DAT", "x");
  write_bytes(dat() / "OTHER.DAT", "x");
  struct Case {
    const char* name;
    std::string_view message;
  };
  // A missing folder gives kFileNotFound here, where rename_file gives kPathNotFound. Wildcards
  // are accepted in the last part of a name only: _D?T is a bad name although _DAT would fit it.
  // The row for drive Q: needs DOS_DRIVE_Q to be unset, which is done before the loop.
  const Case cases[] = {
      {"C:\\R\\_DAT\\nothing.*", msg::kFileNotFound},
      {"C:\\R\\NOFOLDER\\*.*", msg::kFileNotFound},
      {"C:\\R\\_DAT\\a+b.dat", msg::kBadFileName},
      {"C:\\R\\_D?T\\*.dat", msg::kBadFileName},
      {"", msg::kBadFileNameOrNumber},
      {"Q:\\*.*", msg::kDeviceUnavailable},
  };
  ::unsetenv("DOS_DRIVE_Q");
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { delete_files(c.name); }), c.message) << c.name;

  // An open file stops the deletion before any file goes.
  open_file("C:\\R\\_DAT\\alakopa.dat", 1, FileMode::reading);
  EXPECT_EQ(error_of([] { delete_files("C:\\R\\_DAT\\*.dat"); }), msg::kFileAlreadyOpen);
  EXPECT_EQ(names_in(dat()), (std::vector<std::string>{"ALAKOPA.DAT", "OTHER.DAT"}));
  // The channel must be free before the next check, or the open file would be reported again in
  // place of the missing write permission.
  close_file(1);

  // A file without write permission is read-only, and stays.
  fs::permissions(dat() / "OTHER.DAT", fs::perms::owner_read | fs::perms::group_read);
  // POSIX asks for write permission on the folder, not on the file, to remove a name, so this
  // refusal has to come from a look at the file itself. ALAKOPA.DAT is writable and matches too,
  // yet it must stay: one read-only match stops the whole deletion.
  EXPECT_EQ(error_of([] { delete_files("C:\\R\\_DAT\\*.dat"); }), msg::kAccessError);
  EXPECT_EQ(names_in(dat()), (std::vector<std::string>{"ALAKOPA.DAT", "OTHER.DAT"}));
}

// Run in a child process, which alone gets the limit of open files: with none left the
// folder cannot be listed, which is no reason to say that no file matches.
void delete_with_no_file_left_to_open() {
  // Written before the limit applies, because creating the file takes a descriptor of its own.
  write_bytes("a.dat", "x");
  // Room for standard input, output and error only.
  const std::string error = error_with_open_file_limit(3, [] { delete_files("*.dat"); });
  // The exit code is all that the parent sees, so it joins both conditions: 0 means the right
  // message and a file that is still there.
  std::exit(error == msg::kTooManyFiles && fs::exists("a.dat") ? 0 : 1);
}

TEST_F(RecordFileOperations, DeleteWithNoFileLeftToOpenIsTooManyFiles) {
  // The statement runs in a child process and must end it with code 0. The empty pattern accepts
  // whatever the child prints to standard error.
  EXPECT_EXIT(delete_with_no_file_left_to_open(), ::testing::ExitedWithCode(0), "");
}

// ---- rename_file -----------------------------------------------------------------------

TEST_F(RecordFileOperations, RenameMovesWithinADrive) {
  write_bytes(tmp() / "PARAMBAS.TMP", "\"new\"\r\n");
  rename_file("C:\\r\\_tmp\\parambas.tmp", "C:\\r\\_dat\\parambas.dat");
  EXPECT_EQ(names_in(tmp()), std::vector<std::string>{});
  // The source is found whatever its case, but the new name is spelled just as the caller gave it,
  // in small letters here. replace_file differs: it keeps the spelling of the file already there.
  EXPECT_EQ(names_in(dat()), std::vector<std::string>{"parambas.dat"});
  EXPECT_EQ(read_bytes(dat() / "parambas.dat"), "\"new\"\r\n");
}

TEST_F(RecordFileOperations, RenameFailures) {
  write_bytes(tmp() / "A.TMP", "a");
  write_bytes(dat() / "B.DAT", "b");
  fs::create_directory(dat() / "FOLDER");
  struct Case {
    const char* from;
    const char* to;
    std::string_view message;
  };
  // A folder is no file as a source (kFileNotFound), but as a target it occupies the name
  // (kFileAlreadyExists). Drives C: and D: are sibling folders of one scratch folder, so the host
  // could do the move to D:\x.dat; kRenameAcrossDisks must therefore come from comparing the
  // drives.
  const Case cases[] = {
      {"C:\\R\\_TMP\\none.tmp", "C:\\R\\_DAT\\x.dat", msg::kFileNotFound},
      {"C:\\R\\_DAT\\folder", "C:\\R\\_DAT\\x.dat", msg::kFileNotFound},
      {"C:\\R\\NOFOLDER\\a.tmp", "C:\\R\\_DAT\\x.dat", msg::kPathNotFound},
      {"C:\\R\\_TMP\\a.tmp", "C:\\R\\NOFOLDER\\x.dat", msg::kPathNotFound},
      {"C:\\R\\_TMP\\a.tmp", "C:\\R\\_DAT\\b.dat", msg::kFileAlreadyExists},
      {"C:\\R\\_TMP\\a.tmp", "C:\\R\\_DAT\\folder", msg::kFileAlreadyExists},
      {"C:\\R\\_TMP\\a.tmp", "D:\\x.dat", msg::kRenameAcrossDisks},
      {"C:\\R\\_TMP\\a*.tmp", "C:\\R\\_DAT\\x.dat", msg::kBadFileName},
      {"C:\\R\\_TMP\\a.tmp", "C:\\R\\_DAT\\x?.dat", msg::kBadFileName},
      {"C:\\R\\_TMP\\a.tmp", "C:\\R\\_DAT\\x;.dat", msg::kBadFileName},
      {"", "C:\\R\\_DAT\\x.dat", msg::kBadFileNameOrNumber},
      {"C:\\R\\_TMP\\a.tmp", "", msg::kBadFileNameOrNumber},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of([&] { rename_file(c.from, c.to); }), c.message) << c.from << " " << c.to;
  EXPECT_EQ(read_bytes(tmp() / "A.TMP"), "a");
  EXPECT_EQ(read_bytes(dat() / "B.DAT"), "b");

  open_file("C:\\R\\_TMP\\a.tmp", 1, FileMode::reading);
  EXPECT_EQ(error_of([] { rename_file("C:\\R\\_TMP\\a.tmp", "C:\\R\\_DAT\\x.dat"); }), msg::kFileAlreadyOpen);
  close_file(1);
  // The very call that failed while channel 1 was open now succeeds, which shows that the open
  // file was the only obstacle.
  rename_file("C:\\R\\_TMP\\a.tmp", "C:\\R\\_DAT\\x.dat");
  EXPECT_EQ(read_bytes(dat() / "x.dat"), "a");
}

TEST_F(RecordFileOperations, RenameBetweenADriveAndAHostPath) {
  // A name without a drive is on the current drive: the same file system renames, and
  // only the host can tell whether it is another one.
  write_bytes(tmp() / "A.TMP", "a");
  const std::string host_name = (dat() / "moved.dat").string();
  rename_file("C:\\R\\_TMP\\a.tmp", host_name);
  EXPECT_EQ(read_bytes(dat() / "moved.dat"), "a");

  // /dev/shm is a file system of its own wherever it is not the scratch folder's.
  struct stat here {
  }, there{};
  if (::stat("/dev/shm", &there) != 0 || ::stat(dat().c_str(), &here) != 0 || here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system to rename onto";
  EXPECT_EQ(error_of([&] { rename_file(host_name, "/dev/shm/never-here.dat"); }), msg::kRenameAcrossDisks);
  EXPECT_FALSE(fs::exists("/dev/shm/never-here.dat"));
  // With the check before it, this rules out a copy and delete in place of the rename: nothing
  // appears at the target and the source stays.
  EXPECT_TRUE(fs::exists(host_name));
}

// ---- replace_file ----------------------------------------------------------------------

void write_record_file(const std::string& dos_name, const std::string& field) {
  open_file(dos_name, 9, FileMode::writing);
  write_record(9, {field});
  // The file must be closed before it is handed on, since replace_file refuses a source that is
  // open on a channel.
  close_file(9);
}

TEST_F(RecordFileOperations, ReplaceKeepsTheTargetsSpelling) {
  write_bytes(dat() / "ALAKOPA.DAT", "\"old\"\r\n");
  write_record_file("C:\\r\\_tmp\\alakopa.tmp", "new");
  replace_file("C:\\r\\_tmp\\alakopa.tmp", "C:\\r\\_dat\\alakopa.dat");
  EXPECT_EQ(names_in(dat()), std::vector<std::string>{"ALAKOPA.DAT"});
  EXPECT_EQ(names_in(tmp()), std::vector<std::string>{});
  EXPECT_EQ(read_bytes(dat() / "ALAKOPA.DAT"), "\"new\"\r\n");
}

TEST_F(RecordFileOperations, ReplaceFailures) {
  write_bytes(dat() / "ALAKOPA.DAT", "\"old\"\r\n");
  write_bytes(tmp() / "ALAKOPA.TMP", "\"new\"\r\n");
  fs::create_directory(dat() / "FOLDER");
  struct Case {
    const char* from;
    const char* to;
    std::string_view message;
  };
  write_bytes(dat() / "READONLY.DAT", "\"kept\"\r\n");
  fs::permissions(dat() / "READONLY.DAT", fs::perms::owner_read | fs::perms::group_read);
  // The target has to exist for the case on drive D:, because a missing target is reported as
  // kFileNotFound before the rename is tried.
  write_bytes(d_ / "ALAKOPA.DAT", "\"other drive\"\r\n");
  // The messages of the deletion of the old file, then those of the rename onto its name.
  const Case cases[] = {
      {"C:\\R\\_TMP\\alakopa.tmp", "C:\\R\\_DAT\\none.dat", msg::kFileNotFound},
      {"C:\\R\\_TMP\\alakopa.tmp", "C:\\R\\NOFOLDER\\alakopa.dat", msg::kFileNotFound},
      {"C:\\R\\_TMP\\alakopa.tmp", "C:\\R\\_DAT\\folder", msg::kFileNotFound},
      {"C:\\R\\_TMP\\alakopa.tmp", "C:\\R\\_DAT\\readonly.dat", msg::kAccessError},
      {"C:\\R\\_TMP\\none.tmp", "C:\\R\\_DAT\\alakopa.dat", msg::kFileNotFound},
      {"C:\\R\\NOFOLDER\\alakopa.tmp", "C:\\R\\_DAT\\alakopa.dat", msg::kPathNotFound},
      {"C:\\R\\_TMP\\alakopa.tmp", "D:\\alakopa.dat", msg::kRenameAcrossDisks},
      {"C:\\R\\_TMP\\*.tmp", "C:\\R\\_DAT\\alakopa.dat", msg::kBadFileName},
      {"C:\\R\\_TMP\\alakopa.tmp", "C:\\R\\_DAT\\*.dat", msg::kBadFileName},
      {"", "C:\\R\\_DAT\\alakopa.dat", msg::kBadFileNameOrNumber},
      {"C:\\R\\_TMP\\alakopa.tmp", "", msg::kBadFileNameOrNumber},
  };
  // The cases share one set of files, so each failure must leave both sides as they were. If the
  // row with none.tmp lost the old ALAKOPA.DAT, the rows after it would no longer find their
  // target.
  for (const auto& c : cases)
    EXPECT_EQ(error_of([&] { replace_file(c.from, c.to); }), c.message) << c.from << " " << c.to;
  EXPECT_EQ(read_bytes(dat() / "READONLY.DAT"), "\"kept\"\r\n");
  EXPECT_EQ(read_bytes(d_ / "ALAKOPA.DAT"), "\"other drive\"\r\n");
  EXPECT_EQ(names_in(dat()), (std::vector<std::string>{"ALAKOPA.DAT", "FOLDER", "READONLY.DAT"}));

  // Source and target are opened in turn, as either one alone must block the replacement.
  for (const char* open_one : {"C:\\R\\_TMP\\alakopa.tmp", "C:\\R\\_DAT\\alakopa.dat"}) {
    open_file(open_one, 1, FileMode::reading);
    EXPECT_EQ(error_of([] { replace_file("C:\\R\\_TMP\\alakopa.tmp", "C:\\R\\_DAT\\alakopa.dat"); }),
              msg::kFileAlreadyOpen)
        << open_one;
    close_file(1);
  }
  EXPECT_EQ(read_bytes(dat() / "ALAKOPA.DAT"), "\"old\"\r\n");
  EXPECT_EQ(read_bytes(tmp() / "ALAKOPA.TMP"), "\"new\"\r\n");
}

// The descriptors of this process that name a file that has lost its last name.
std::vector<std::string> deleted_files_held() {
  std::vector<std::string> held;
  // On Linux this folder holds one link for each open descriptor, and the link's text ends in "
  // (deleted)" once the file has no name left.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // A descriptor may close between the listing and this call; the error code turns that into a
    // skipped entry instead of an exception.
    const std::string target = fs::read_symlink(entry.path(), error).string();
    // The suffix is 10 characters long, so a longer text has a file name in front of it.
    if (!error && target.size() > 10 && target.ends_with(" (deleted)")) held.push_back(target);
  }
  return held;
}

// A large old file is held across the rename and let go elsewhere: the replacement is
// the same, the process keeps no descriptor of the old file and no child to reap.
TEST_F(RecordFileOperations, ReplaceLetsALargeOldFileGoWithNothingLeftBehind) {
  // One old file of 100 bytes and one of 3 << 20 = 3145728 bytes, so that a small and a large file
  // must both give the same result.
  for (const std::size_t old_size : {std::size_t{100}, std::size_t{3} << 20}) {
    SCOPED_TRACE(old_size);
    write_bytes(dat() / "ALAKOPA.DAT", std::string(old_size, 'o'));
    write_record_file("C:\\R\\_TMP\\alakopa.tmp", "new");
    replace_file("C:\\R\\_TMP\\alakopa.tmp", "C:\\R\\_DAT\\alakopa.dat");
    EXPECT_EQ(read_bytes(dat() / "ALAKOPA.DAT"), "\"new\"\r\n");
    EXPECT_EQ(names_in(tmp()), std::vector<std::string>{});
    EXPECT_EQ(deleted_files_held(), std::vector<std::string>{});
    // With WNOHANG a running child would give 0 and a finished one its process id. Only a process
    // without children gets -1 with ECHILD.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
}

// A link in the new copy's place (planted in the temporary folder) is never renamed
// into the data folder: the data file stays, and so do the link and its target.
TEST_F(RecordFileOperations, ReplaceNeverPutsALinkInPlace) {
  write_bytes(dat() / "ALAKOPA.DAT", "\"old\"\r\n");
  write_bytes(d_ / "TARGET.DAT", "\"someone else's\"\r\n");
  fs::create_symlink(d_ / "TARGET.DAT", tmp() / "ALAKOPA.TMP");
  // This link leads nowhere, yet it must give kAccessError like the other and not kFileNotFound:
  // the link itself counts, not what it points to.
  fs::create_symlink(d_ / "NOWHERE.DAT", tmp() / "DANGLING.TMP");
  for (const char* from : {"C:\\R\\_TMP\\alakopa.tmp", "C:\\R\\_TMP\\dangling.tmp"}) {
    EXPECT_EQ(error_of([&] { replace_file(from, "C:\\R\\_DAT\\alakopa.dat"); }), msg::kAccessError) << from;
  }
  EXPECT_FALSE(fs::is_symlink(dat() / "ALAKOPA.DAT"));
  EXPECT_EQ(read_bytes(dat() / "ALAKOPA.DAT"), "\"old\"\r\n");
  EXPECT_TRUE(fs::is_symlink(tmp() / "ALAKOPA.TMP"));
  EXPECT_EQ(read_bytes(d_ / "TARGET.DAT"), "\"someone else's\"\r\n");
}

// While one thread replaces the data file again and again, another opens and reads it
// as fast as it can: it must always find one complete version, never a missing or a
// half-written file.
TEST_F(RecordFileOperations, TheTargetIsAlwaysTheOldOrTheNewFile) {
  std::vector<std::string> versions;
  // The versions are 20000, 23000, 26000 and 29000 bytes of a, b, c and d. As they differ in both
  // length and letter, a cut or mixed file equals none of them.
  for (int v = 0; v < 4; ++v) versions.push_back(std::string(20000 + v * 3000, static_cast<char>('a' + v)));
  write_bytes(dat() / "ALAKOPA.DAT", "\"" + versions[0] + "\"\r\n");

  std::atomic<bool> done{false};
  std::atomic<int> missing{0}, torn{0}, reads{0};
  const fs::path target = dat() / "ALAKOPA.DAT";
  std::thread reader([&] {
    while (!done.load()) {
      // The reader opens the host path directly and not through a channel, since replace_file
      // would refuse a target open on a channel. Once open, the stream stays with the file it
      // found, even if another takes over the name.
      std::ifstream in(target, std::ios::binary);
      if (!in) {
        ++missing;
        continue;
      }
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      const bool whole = std::any_of(versions.begin(), versions.end(),
                                     [&](const std::string& v) { return bytes == "\"" + v + "\"\r\n"; });
      if (!whole) ++torn;
      ++reads;
    }
  });
  for (int round = 1; round <= 300; ++round) {
    // Round 1 writes versions[1] over versions[0], so consecutive rounds never write the same
    // text. Round 300 ends on versions[0], as 300 % 4 is 0.
    write_record_file("C:\\R\\_TMP\\alakopa.tmp", versions[static_cast<std::size_t>(round) % versions.size()]);
    replace_file("C:\\R\\_TMP\\alakopa.tmp", "C:\\R\\_DAT\\alakopa.dat");
  }
  done = true;
  // The join comes before the counters are judged, so that the last read is counted, and before
  // the locals that the reader uses by reference go away.
  reader.join();
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  // Without at least one finished read, the zero counts above would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(read_bytes(target), "\"" + versions[300 % versions.size()] + "\"\r\n");
  EXPECT_EQ(names_in(dat()), std::vector<std::string>{"ALAKOPA.DAT"});
}

}  // namespace
