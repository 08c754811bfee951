// Record files opened and closed on channels: the modes, appending over an end mark,
// work files and new copies, and every refusal of an open, a write or a close.
//
// What a file is for, said when it is opened: a new copy of a data file starts its way to
// the disk every megabyte or so while it is written, a work file is not written out at
// its close, and neither changes a byte.
//
// The write-back requests are seen where they leave the program: this test binary
// defines sync_file_range itself, counts the calls per descriptor and hands them on to
// the C library.

#include "common/records/record_channels.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <functional>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/host/error.h"
#include "common/records/record_bulk.h"
#include "common/records/record_file_operations.h"
#include "common/records/record_format.h"
#include "tests/support/record_test_helpers.h"
#include "tests/support/record_testing.h"
#include "tests/support/small_disk_support.h"
#include "tests/support/test_support.h"

namespace {

std::map<int, int> writeback_requests;  // by descriptor

}  // namespace

extern "C" int sync_file_range(int fd, off_t offset, off_t count, unsigned int flags) {
  ++writeback_requests[fd];
  using Real = int (*)(int, off_t, off_t, unsigned int);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "sync_file_range"));
  return real != nullptr ? real(fd, offset, count, flags) : 0;
}

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

using RecordChannels = RecordFilesTest;

// ---- Opening for writing and closing ---------------------------------------------------

TEST_F(RecordChannels, OpeningForWritingEmptiesTheFile) {
  write_bytes("old.dat", "\"old\"\r\n");
  open_file("old.dat", 1, FileMode::writing);
  close_file(1);
  EXPECT_EQ(read_bytes("old.dat"), "");
  open_file("new.dat", 1, FileMode::writing);
  close_file(1);
  EXPECT_TRUE(fs::exists("new.dat"));
  EXPECT_EQ(read_bytes("new.dat"), "");
}

// A work file is written over where it stands and cut after its last byte when it is
// closed, however it is closed; every other file is emptied at the open. Either way the
// file ends with the run's bytes alone.
TEST_F(RecordChannels, AWorkFileIsWrittenOverInPlaceAndCutAtItsClose) {
  const std::string old_bytes(200000, 'o');
  struct Case {
    const char* what;
    FileUse use;
    int records;
    std::function<void()> close;
  };
  const Case cases[] = {
      {"work file, close_file(n)", FileUse::work_file, 3, [] { close_file(1); }},
      {"work file, close_file()", FileUse::work_file, 3, [] { close_file(); }},
      {"work file, quiet close", FileUse::work_file, 3, [] { close_all_channels_quietly(); }},
      {"work file, nothing written", FileUse::work_file, 0, [] { close_file(1); }},
      {"work file, longer than before", FileUse::work_file, 30000, [] { close_file(1); }},
      {"new copy", FileUse::new_copy, 3, [] { close_file(1); }},
      {"record file", FileUse::record_file, 3, [] { close_file(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes("work.tmp", old_bytes);
    const auto inode_before = [] {
      struct stat info {};
      ::stat("work.tmp", &info);
      return info.st_ino;
    }();
    open_file("work.tmp", 1, FileMode::writing, c.use);
    // Only a work file keeps its old bytes while it is open: nothing reads it then.
    EXPECT_EQ(fs::file_size("work.tmp"), c.use == FileUse::work_file ? old_bytes.size() : 0u);
    std::string expected;
    for (int i = 0; i < c.records; ++i) {
      write_record(1, {std::to_string(i)});
      expected += "\"" + std::to_string(i) + "\"\r\n";
    }
    c.close();
    EXPECT_EQ(read_bytes("work.tmp"), expected);
    struct stat after {};
    ASSERT_EQ(::stat("work.tmp", &after), 0);
    EXPECT_EQ(after.st_ino, inode_before) << "the file was made anew";
  }
}

// A work file whose writing fails part way (here at a file size limit, as on a full
// disk) is cut where its bytes end: none of the previous run's stays behind them.
void fail_part_way_through_a_work_file() {
  write_bytes("work.tmp", std::string(3000, 'o'));
  struct rlimit limit {};
  limit.rlim_cur = limit.rlim_max = 1000;
  ::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  open_file("work.tmp", 1, FileMode::writing, FileUse::work_file);
  const std::string error = error_of([] { write_record(1, {std::string(100000, 'n')}); });
  const std::string bytes = read_bytes("work.tmp");
  std::exit(error == msg::kDiskFull && bytes == "\"" + std::string(999, 'n') ? 0 : 1);
}

TEST_F(RecordChannels, AWorkFileThatFailsPartWayKeepsNoOldByte) {
  EXPECT_EXIT(fail_part_way_through_a_work_file(), ::testing::ExitedWithCode(0), "");
}

TEST_F(RecordChannels, AClosedFileHoldsEveryByte) {
  // Far more than one buffer, so that part of it goes out before the close.
  std::string expected;
  open_file("many.dat", 1, FileMode::writing);
  for (int i = 0; i < 20000; ++i) {
    const std::string field = std::to_string(i);
    write_record(1, {field, "profile"});
    expected += "\"" + field + "\",\"profile\"\r\n";
  }
  close_file(1);
  EXPECT_EQ(read_bytes("many.dat"), expected);

  const std::string huge(200000, 'h');
  open_file("huge.dat", 2, FileMode::writing);
  write_record(2, {"a"});
  write_record(2, {huge});
  write_record(2, {"b"});
  close_all_channels_quietly();
  EXPECT_EQ(read_bytes("huge.dat"), "\"a\"\r\n\"" + huge + "\"\r\n\"b\"\r\n");
}

// ---- Appending -------------------------------------------------------------------------

TEST_F(RecordChannels, AppendingFollowsTheOldData) {
  struct Case {
    std::string before;
    std::string after;
  };
  const std::string long_data(200, 'L');
  const Case cases[] = {
      {"", "\"n\"\r\n"},
      {"\"a\"\r\n", "\"a\"\r\n\"n\"\r\n"},
      {"\"a\"", "\"a\"\"n\"\r\n"},
      // A trailing end mark is written over.
      {"\"a\"\r\n\x1A", "\"a\"\r\n\"n\"\r\n"},
      {"\"a\"\r\n\x1A\x1A\x1A", "\"a\"\r\n\"n\"\r\n"},
      // So is one within the last 128 bytes; what stood behind it was never data.
      {"\"a\"\r\n\x1A" + std::string(100, 'z'), "\"a\"\r\n\"n\"\r\n"},
      // One further back is not looked for: the records go after the last byte.
      {"\"a\"\r\n\x1A" + long_data, "\"a\"\r\n\x1A" + long_data + "\"n\"\r\n"},
      {"\"" + long_data + "\"\r\n\x1A", "\"" + long_data + "\"\r\n\"n\"\r\n"},
      // The edge: the first of the last 128 bytes is looked at, the one before it is not.
      {"\"a\"\r\n\x1A" + std::string(127, 'z'), "\"a\"\r\n\"n\"\r\n"},
      {"\"a\"\r\n\x1A" + std::string(128, 'z'), "\"a\"\r\n\x1A" + std::string(128, 'z') + "\"n\"\r\n"},
      // Of several end marks the first within the last 128 bytes counts.
      {"\"a\"\r\n\x1A"
       "b\x1A",
       "\"a\"\r\n\"n\"\r\n"},
      {"\x1A" + long_data +
           "\x1A"
           "b\x1A",
       "\x1A" + long_data + "\"n\"\r\n"},
  };
  for (const auto& c : cases) {
    if (!c.before.empty()) write_bytes("app.dat", c.before);
    open_file("app.dat", 1, FileMode::appending);
    write_record(1, {"n"});
    close_file(1);
    EXPECT_EQ(read_bytes("app.dat"), c.after) << printable(c.before);
    fs::remove("app.dat");
  }
}

TEST_F(RecordChannels, AppendingARecordOfAnySizeOverAnEndMark) {
  // Records that fit the buffer, fill it, or go past it straight to the file.
  for (std::size_t size :
       {std::size_t{10}, record_io::kBufferSize - 10, record_io::kBufferSize, 3 * record_io::kBufferSize}) {
    write_bytes("app.dat", "\"a\"\r\n\x1Azzzzzzzz");
    const std::string field(size, 'n');
    open_file("app.dat", 1, FileMode::appending);
    write_record(1, {field});
    write_record(1, {"end"});
    close_file(1);
    EXPECT_EQ(read_bytes("app.dat"), "\"a\"\r\n\"" + field + "\"\r\n\"end\"\r\n") << size;
  }
}

TEST_F(RecordChannels, AppendingNothingLeavesTheFile) {
  const std::string before = "\"a\"\r\n\x1Azz";
  write_bytes("app.dat", before);
  open_file("app.dat", 1, FileMode::appending);
  close_file(1);
  EXPECT_EQ(read_bytes("app.dat"), before);
}

TEST_F(RecordChannels, AppendedRecordsReadAfterTheOldOnes) {
  write_bytes("app.dat", "\"a\",\"b\"\r\n\x1A");
  open_file("app.dat", 1, FileMode::appending);
  write_record(1, {"c", "d"});
  close_file(1);
  EXPECT_EQ(read_all_fields("app.dat"), (FieldsRead{{"a", "b", "c", "d"}, kEnded}));
}

// ---- Channels and modes ----------------------------------------------------------------

TEST_F(RecordChannels, ChannelNumbersRunFrom1To255) {
  write_bytes("a.dat", "\"x\"\r\n");
  for (int channel : {0, -1, 256, 1000}) {
    EXPECT_EQ(error_of([&] { open_file("a.dat", channel, FileMode::reading); }), msg::kBadFileNameOrNumber) << channel;
    EXPECT_EQ(error_of([&] { read_field(channel); }), msg::kBadFileNameOrNumber) << channel;
    EXPECT_EQ(error_of([&] { write_record(channel, {"x"}); }), msg::kBadFileNameOrNumber) << channel;
    EXPECT_EQ(error_of([&] { at_end(channel); }), msg::kBadFileNameOrNumber) << channel;
  }
  for (int channel : {1, 128, 255}) {
    open_file("a.dat", channel, FileMode::reading);
    EXPECT_EQ(read_field(channel), "x");
    close_file(channel);
  }
}

TEST_F(RecordChannels, OperationsOnTheWrongChannelState) {
  write_bytes("r.dat", "\"x\"\r\n");
  open_file("r.dat", 1, FileMode::reading);
  open_file("w.dat", 2, FileMode::writing);
  open_file("p.dat", 3, FileMode::appending);
  struct Case {
    const char* what;
    std::function<void()> operation;
    std::string_view message;
  };
  const Case cases[] = {
      {"read, not open", [] { read_field(9); }, msg::kBadFileNameOrNumber},
      {"write, not open", [] { write_record(9, {"a"}); }, msg::kBadFileNameOrNumber},
      {"at_end, not open", [] { at_end(9); }, msg::kBadFileNameOrNumber},
      {"write to reading", [] { write_record(1, {"a"}); }, msg::kBadFileMode},
      {"read from writing", [] { read_field(2); }, msg::kInputPastEnd},
      {"read from appending", [] { read_field(3); }, msg::kInputPastEnd},
      {"at_end of writing", [] { at_end(2); }, msg::kBadFileMode},
      {"at_end of appending", [] { at_end(3); }, msg::kBadFileMode},
      {"channel in use", [] { open_file("other.dat", 1, FileMode::writing); }, msg::kFileAlreadyOpen},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.operation), c.message) << c.what;
  close_file(9);  // not open: passed over
  close_file();
  EXPECT_EQ(error_of([] { read_field(1); }), msg::kBadFileNameOrNumber);
  EXPECT_FALSE(fs::exists("other.dat"));
}

TEST_F(RecordChannels, AFileOpenTwiceOnlyForReading) {
  struct Case {
    FileMode first;
    const char* second_name;
    FileMode second;
    bool allowed;
  };
  const Case cases[] = {
      {FileMode::reading, "a.dat", FileMode::reading, true},
      {FileMode::reading, "A.DAT", FileMode::reading, true},
      {FileMode::reading, "a.dat", FileMode::writing, false},
      {FileMode::reading, "A.Dat", FileMode::appending, false},
      {FileMode::writing, "a.dat", FileMode::reading, false},
      {FileMode::appending, "a.dat", FileMode::reading, false},
      {FileMode::writing, "a.dat", FileMode::appending, false},
      {FileMode::appending, "a.dat", FileMode::appending, false},
      // The same file under another name is still the same file.
      {FileMode::reading, "hard.dat", FileMode::writing, false},
      {FileMode::reading, "hard.dat", FileMode::reading, true},
  };
  for (const auto& c : cases) {
    // A file opened for writing under one of two names is made anew: the link goes
    // with each case.
    fs::remove("a.dat");
    fs::remove("hard.dat");
    write_bytes("a.dat", "\"keep\"\r\n");
    ASSERT_EQ(::link("a.dat", "hard.dat"), 0);
    open_file("a.dat", 1, c.first);
    const std::string error = error_of([&] { open_file(c.second_name, 2, c.second); });
    EXPECT_EQ(error, c.allowed ? "" : std::string(msg::kFileAlreadyOpen)) << c.second_name;
    close_file();
    if (!c.allowed && c.first == FileMode::reading) {
      EXPECT_EQ(read_bytes("a.dat"), "\"keep\"\r\n") << "a refused opening must not empty the file";
    }
  }
}

TEST_F(RecordChannels, OpenFailures) {
  fs::create_directory("folder");
  write_bytes("file.dat", "\"x\"\r\n");
  fs::create_symlink("nowhere.dat", "dangling.dat");
  const std::string long_name(300, 'n');
  const std::string long_path = std::string(2000, 'p') + "\\" + std::string(2000, 'q') + "\\" + std::string(200, 'r');
  struct Case {
    std::string name;
    FileMode mode;
    std::string_view message;
  };
  const Case cases[] = {
      // A file where a folder should be.
      {"file.dat\\x.dat", FileMode::reading, msg::kPathNotFound},
      {"FILE.DAT\\x.dat", FileMode::writing, msg::kPathNotFound},
      {"file.dat\\sub\\x.dat", FileMode::appending, msg::kPathNotFound},
      // Longer than the host takes, as a name or as a path.
      {long_name, FileMode::reading, msg::kBadFileName},
      {long_name, FileMode::writing, msg::kBadFileName},
      {long_path, FileMode::writing, msg::kBadFileName},
      // A link to nothing is no file to read.
      {"dangling.dat", FileMode::reading, msg::kFileNotFound},
      {"file.dat\\", FileMode::reading, msg::kPathNotFound},
      {"missing.dat", FileMode::reading, msg::kFileNotFound},
      {"nofolder\\x.dat", FileMode::reading, msg::kPathNotFound},
      {"nofolder\\x.dat", FileMode::writing, msg::kPathNotFound},
      {"nofolder\\x.dat", FileMode::appending, msg::kPathNotFound},
      {"folder", FileMode::reading, msg::kAccessError},
      {"folder", FileMode::writing, msg::kAccessError},
      {"folder", FileMode::appending, msg::kAccessError},
      {"", FileMode::reading, msg::kBadFileNameOrNumber},
      {"a*.dat", FileMode::reading, msg::kBadFileName},
      {"a?.dat", FileMode::writing, msg::kBadFileName},
      {"a+b.dat", FileMode::writing, msg::kBadFileName},
      {"x:\\a:b", FileMode::writing, msg::kBadFileName},
      {"/dev/null/x", FileMode::writing, msg::kPathNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { open_file(c.name, 1, c.mode); }), c.message) << c.name.substr(0, 40);
    close_file(1);
  }
  EXPECT_FALSE(fs::exists("a+b.dat"));
  EXPECT_EQ(read_bytes("file.dat"), "\"x\"\r\n");
}

// A link is followed only for reading. Writing never goes through a link or a second
// name (planted where a work file belongs, it would have a root run overwrite any file):
// the name becomes a file of its own and the other file keeps its bytes. Appending,
// which keeps the old bytes, refuses a link instead. A linked folder is a folder.
TEST_F(RecordChannels, ALinkIsReadButNeverWrittenThrough) {
  fs::create_directory("REAL");
  write_bytes("REAL/DATA.DAT", "\"old\"\r\n");
  fs::create_symlink("REAL", "LINKED");
  fs::create_symlink("REAL/DATA.DAT", "DATA.LNK");
  fs::create_symlink("REAL/NOWHERE.DAT", "DANGLING.LNK");
  ASSERT_EQ(::link("REAL/DATA.DAT", "HARD.LNK"), 0);
  EXPECT_EQ(read_all_fields("data.lnk"), (FieldsRead{{"old"}, ""}));
  EXPECT_EQ(read_all_fields("linked\\data.dat"), (FieldsRead{{"old"}, ""}));

  struct Case {
    const char* name;  // as the program names it
    const char* path;  // as it stands on the disk
  };
  for (const Case& c :
       {Case{"data.lnk", "DATA.LNK"}, Case{"dangling.lnk", "DANGLING.LNK"}, Case{"hard.lnk", "HARD.LNK"}}) {
    const char* name = c.name;
    SCOPED_TRACE(name);
    for (const FileUse use : {FileUse::record_file, FileUse::work_file, FileUse::new_copy}) {
      open_file(name, 1, FileMode::writing, use);
      write_record(1, {"new"});
      close_file(1);
    }
    const fs::path path = c.path;
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(fs::hard_link_count(path), 1u);
    EXPECT_EQ(read_bytes(path.string()), "\"new\"\r\n");
    EXPECT_EQ(read_bytes("REAL/DATA.DAT"), "\"old\"\r\n");
  }
  EXPECT_FALSE(fs::exists("REAL/NOWHERE.DAT")) << "a link to nothing made a file where it points";

  fs::create_symlink("REAL/DATA.DAT", "APPEND.LNK");
  EXPECT_EQ(error_of([] { open_file("append.lnk", 1, FileMode::appending); }), msg::kAccessError);
  EXPECT_TRUE(fs::is_symlink("APPEND.LNK"));
  // Through a linked folder the file is written where it is.
  open_file("linked\\data.dat", 1, FileMode::appending);
  write_record(1, {"more"});
  close_file(1);
  EXPECT_EQ(read_bytes("REAL/DATA.DAT"), "\"old\"\r\n\"more\"\r\n");
  // One file under two names is still one file open once.
  open_file("Append.Lnk", 1, FileMode::reading);
  EXPECT_EQ(error_of([] { open_file("real\\data.dat", 2, FileMode::writing); }), msg::kFileAlreadyOpen);
  close_file();
  EXPECT_EQ(read_bytes("REAL/DATA.DAT"), "\"old\"\r\n\"more\"\r\n");
}

// Only a regular file is a record file. A FIFO without a writer would block the open,
// /dev/zero would never end: each is refused at once, in every mode, and left as it was.
TEST_F(RecordChannels, AFileThatIsNotRegularIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo("pipe.dat", 0600), 0);
  fs::create_symlink("/dev/zero", "zero.dat");
  fs::create_symlink("pipe.dat", "linked.dat");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "sock.dat");
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The links are read through and refused for appending; writing makes a file of its
  // own in their place (ALinkIsReadButNeverWrittenThrough).
  for (const char* name : {"pipe.dat", "zero.dat", "linked.dat", "sock.dat", "/dev/null"}) {
    const bool link = std::string_view(name) == "zero.dat" || std::string_view(name) == "linked.dat";
    for (FileMode mode : {FileMode::reading, FileMode::writing, FileMode::appending}) {
      if (link && mode == FileMode::writing) continue;
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(static_cast<int>(mode)));
      EXPECT_EQ(error_of([&] { open_file(name, 1, mode); }), msg::kAccessError);
      EXPECT_EQ(error_of([] { at_end(1); }), msg::kBadFileNameOrNumber);  // nothing open
    }
  }
  EXPECT_TRUE(fs::is_symlink("zero.dat"));
  EXPECT_TRUE(fs::is_symlink("linked.dat"));
  EXPECT_TRUE(fs::is_fifo("pipe.dat"));
  EXPECT_TRUE(fs::is_socket("sock.dat"));
  ::close(listener);
}

// A work file that another user's run left (root's, with the umask's mode) is made anew
// by an operator who may not write it, where the folder lets the operator: every run
// rewrites it whole. In a folder that the operator may not change it stays as it was.
void write_as_an_operator(FileUse use) {
  if (::setgroups(0, nullptr) != 0 || ::setresgid(1001, 1001, 1001) != 0 || ::setresuid(1001, 1001, 1001) != 0) {
    std::exit(2);
  }
  open_file("shared\\work.tmp", 1, FileMode::writing, use);
  write_record(1, {"operator"});
  close_file(1);
  const bool rewritten = read_bytes("shared/work.tmp") == "\"operator\"\r\n";
  const bool kept = error_of([] { open_file("closed\\work.tmp", 1, FileMode::writing); }) == msg::kAccessError &&
                    read_bytes("closed/work.tmp") == "\"root\"\r\n";
  std::exit(rewritten && kept ? 0 : 1);
}

TEST_F(RecordChannels, AnotherUsersWorkFileIsMadeAnewForAnOperator) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  fs::permissions(scratch_.path(), fs::perms::all);
  for (const FileUse use : {FileUse::work_file, FileUse::new_copy}) {
    SCOPED_TRACE(static_cast<int>(use));
    for (const char* folder : {"shared", "closed"}) {
      fs::create_directories(folder);
      write_bytes(std::string(folder) + "/work.tmp", "\"root\"\r\n");
      fs::permissions(std::string(folder) + "/work.tmp",
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
    fs::permissions("shared", fs::perms::all);
    EXPECT_EXIT(write_as_an_operator(use), ::testing::ExitedWithCode(0), "");
  }
}

// A file that nobody may write is read-only for every user, root too.
TEST_F(RecordChannels, ReadOnlyFileRefusesWriting) {
  write_bytes("ro.dat", "\"x\"\r\n");
  fs::permissions("ro.dat", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(error_of([] { open_file("ro.dat", 1, FileMode::writing); }), msg::kAccessError);
  EXPECT_EQ(error_of([] { open_file("RO.DAT", 1, FileMode::appending); }), msg::kAccessError);
  EXPECT_EQ(read_all_fields("ro.dat"), (FieldsRead{{"x"}, ""}));
  EXPECT_EQ(read_bytes("ro.dat"), "\"x\"\r\n");
  // Writable by its owner alone is not read-only.
  fs::permissions("ro.dat", fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(error_of([] { open_file("ro.dat", 1, FileMode::appending); }), "");
  close_file(1);
}

// A running program's file is held by the host as a locked file is held on DOS.
TEST_F(RecordChannels, AFileHeldByAnotherProcessIsPermissionDenied) {
  fs::copy_file("/bin/sleep", "busy.exe");
  fs::permissions("busy.exe", fs::perms::owner_all);
  const std::string size_before = std::to_string(fs::file_size("busy.exe"));
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("./busy.exe", "busy.exe", "5", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  // The program holds its file once it runs; until then a write would still be allowed.
  bool held = false;
  for (int tries = 0; tries < 200 && !held; ++tries) {
    const int fd = ::open("busy.exe", O_WRONLY);
    if (fd >= 0) {
      ::close(fd);
      ::usleep(10000);
    } else {
      held = errno == ETXTBSY;
    }
  }
  std::string error, error_appending;
  if (held) {
    error = error_of([] { open_file("busy.exe", 1, FileMode::writing); });
    error_appending = error_of([] { open_file("BUSY.EXE", 2, FileMode::appending); });
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  if (!held) GTEST_SKIP() << "this host lets a running program's file be written";
  EXPECT_EQ(error, msg::kPermissionDenied);
  EXPECT_EQ(error_appending, msg::kPermissionDenied);
  EXPECT_EQ(std::to_string(fs::file_size("busy.exe")), size_before);
}

TEST_F(RecordChannels, DiskFullClosesTheFileFirst) {
  // Room for 8 bytes: the buffered record fails at the close, a large one at once.
  const FullDisk full(8);
  open_file(kFullDiskFile, 5, FileMode::writing);
  write_record(5, {"abcdefgh"});
  EXPECT_EQ(error_of([] { close_file(5); }), msg::kDiskFull);
  EXPECT_EQ(error_of([] { at_end(5); }), msg::kBadFileNameOrNumber);  // closed

  open_file(kFullDiskFile, 5, FileMode::writing);
  EXPECT_EQ(error_of([] { write_record(5, {std::string(100000, 'x')}); }), msg::kDiskFull);
  EXPECT_EQ(error_of([] { write_record(5, {"x"}); }), msg::kBadFileNameOrNumber);

  open_file(kFullDiskFile, 5, FileMode::writing);
  write_record(5, {"abcdefgh"});
  open_file("fine.dat", 6, FileMode::writing);
  write_record(6, {"kept"});
  EXPECT_EQ(error_of([] { close_file(); }), msg::kDiskFull);
  EXPECT_EQ(read_bytes("fine.dat"), "\"kept\"\r\n");  // the other channels close all the same
}

// A file size limit makes the host store only part of a write, as a full disk does.
// Runs in a child process, which alone gets the limit.
void write_past_a_size_limit() {
  struct rlimit limit {};
  limit.rlim_cur = limit.rlim_max = 1000;
  ::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  open_file("limited.dat", 1, FileMode::writing);
  write_record(1, {std::string(5000, 'x')});
  const std::string error = error_of([] { close_file(1); });
  const bool closed = error_of([] { at_end(1); }) == msg::kBadFileNameOrNumber;
  std::exit(error == msg::kDiskFull && closed && fs::file_size("limited.dat") == 1000 ? 0 : 1);
}

TEST_F(RecordChannels, AShortWriteIsDiskFull) {
  EXPECT_EXIT(write_past_a_size_limit(), ::testing::ExitedWithCode(0), "");
}

// Run in a child process, which alone gets the limit of open files.
void open_past_the_file_limit() {
  write_bytes("a.dat", "x");
  const std::string error = error_with_open_file_limit(8, [] {
    for (int channel = 1; channel <= 20; ++channel) open_file("a.dat", channel, FileMode::reading);
  });
  std::exit(error == msg::kTooManyFiles ? 0 : 1);
}

TEST_F(RecordChannels, NoMoreFilesIsTooManyFiles) {
  EXPECT_EXIT(open_past_the_file_limit(), ::testing::ExitedWithCode(0), "");
}

TEST_F(RecordChannels, CloseOfAChannelOutOfRange) {
  close_file(1);  // not open: passed over
  EXPECT_EQ(error_of([] { close_file(0); }), msg::kBadFileNameOrNumber);
  EXPECT_EQ(error_of([] { close_file(256); }), msg::kBadFileNameOrNumber);
}

TEST_F(RecordChannels, RewritingAFileKeepsItsSpelling) {
  fs::create_directory("_DAT");
  write_bytes("_DAT/ALAKOPA.DAT", "\"old\"\r\n");
  open_file("_dat\\alakopa.dat", 1, FileMode::writing);
  write_record(1, {"new"});
  close_file(1);
  open_file("_Dat/Alakopa.Dat", 1, FileMode::appending);
  write_record(1, {"more"});
  close_file(1);
  open_file("_dat\\proter04.tmp", 1, FileMode::writing);
  close_file(1);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("_DAT")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ALAKOPA.DAT", "proter04.tmp"}));
  EXPECT_EQ(read_bytes("_DAT/ALAKOPA.DAT"), "\"new\"\r\n\"more\"\r\n");
}

TEST_F(RecordChannels, QuietCloseWritesAndNeverThrows) {
  open_file("a.dat", 1, FileMode::writing);
  write_record(1, {"a"});
  write_bytes("r.dat", "x");
  {
    const FullDisk full(5);  // "a" fits, "lost" does not
    open_file(kFullDiskFile, 2, FileMode::writing);
    write_record(2, {"lost"});
    open_file("r.dat", 3, FileMode::reading);
    close_all_channels_quietly();
  }
  EXPECT_EQ(read_bytes("a.dat"), "\"a\"\r\n");
  for (int channel : {1, 2, 3}) EXPECT_EQ(error_of([&] { at_end(channel); }), msg::kBadFileNameOrNumber);
  open_file("a.dat", 1, FileMode::appending);  // every channel is free again
  close_file(1);
}

}  // namespace

// ---- What a file is for ----------------------------------------------------------------

namespace {

constexpr int kOut = 1;
constexpr int kIn = 2;
constexpr std::size_t kMegabyte = record_io::kWritebackStep;

class RecordChannelsPacing : public InScratchFolder {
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
TEST_F(RecordChannelsPacing, ANewCopyStartsItsWritebackEveryMegabyte) {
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

TEST_F(RecordChannelsPacing, OtherFilesAreLeftToTheHost) {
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
TEST_F(RecordChannelsPacing, EveryUseWritesTheSameBytes) {
  for (FileUse use : {FileUse::record_file, FileUse::work_file, FileUse::new_copy}) {
    SCOPED_TRACE(static_cast<int>(use));
    write_bytes("old.dat",
                "\"old\"\r\n\x1A"
                "behind the mark");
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

TEST_F(RecordChannelsPacing, WorkFilesLeaveNoDescriptorOpen) {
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

// ---- A disk without room ---------------------------------------------------------------
// Record files on a disk that has no room left: no inode for another file, no block for
// another byte, or no writing at all.

namespace {

class RecordChannelsSmallDisk : public InScratchFolder {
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
TEST_F(RecordChannelsSmallDisk, NoRoomForAnotherFileIsTooManyFiles) {
  run("size=1m,nr_inodes=4", [] {
    Checks checks;
    for (const char* name : {"a.dat", "b.dat", "c.dat"}) checks.expect(name, write_file(name, "x"), "");
    checks.expect("create for writing", error_of([] { open_file("d.dat", 1, FileMode::writing); }), msg::kTooManyFiles);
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
TEST_F(RecordChannelsSmallDisk, NoRoomForMoreBytesIsDiskFull) {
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
TEST_F(RecordChannelsSmallDisk, ReadOnlyDiskRefusesChanges) {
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
