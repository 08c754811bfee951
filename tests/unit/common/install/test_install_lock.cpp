#include "common/install/install_lock.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "common/host/administrator_note.h"
#include "common/host/error.h"
#include "tests/support/small_disk_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// What the kernel says of a file's lock, asked through a description of its own: the
// answer a second run would get.
bool locked_by_another(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const bool locked = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

// A lock held by "another run": an open file description of the test's own.
class ForeignLock {
 public:
  explicit ForeignLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    taken_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &whole) == 0;
  }
  ~ForeignLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  ForeignLock(const ForeignLock&) = delete;
  ForeignLock& operator=(const ForeignLock&) = delete;
  bool taken() const { return taken_; }

 private:
  int fd_;
  bool taken_ = false;
};

// A second run's lock on a lock file it has just made.
void lock_as_second_run_would(const fs::path& file) {
  static int held = -1;
  if (held >= 0) ::close(held);
  held = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ::flock(held, LOCK_EX | LOCK_NB);
}

class InstallationLock : public InScratchFolder {
 protected:
  // The root R\ below the scratch folder, its temporary folder spelled in capitals on disk.
  void SetUp() override { fs::create_directories("R/_TMP"); }
  const Installation installation_ = form_folders("R\\");
};

TEST_F(InstallationLock, HeldUntilGivenUpAndRefusedToAnotherRun) {
  lock_installation(installation_);
  // The lock file is created in the folder that the DOS name finds, in the name's spelling.
  const fs::path lock_file = "R/_TMP/install.lck";
  ASSERT_TRUE(fs::is_regular_file(lock_file));
  EXPECT_TRUE(locked_by_another(lock_file));
  EXPECT_FALSE(ForeignLock(lock_file).taken());

  // A new run in this process gives up the lock before it takes it again.
  lock_installation(installation_);
  EXPECT_TRUE(locked_by_another(lock_file));
  lock_installation(form_folders("elsewhere\\"));
  EXPECT_FALSE(locked_by_another(lock_file));
  EXPECT_TRUE(fs::exists(lock_file)) << "the lock file is never deleted";
}

TEST_F(InstallationLock, AnotherRunsLockIsPermissionDenied) {
  // Held under a name in capitals: the lookup is case-blind, so it is the same file.
  const ForeignLock other("R/_TMP/INSTALL.LCK");
  ASSERT_TRUE(other.taken());
  EXPECT_EQ(error_of([&] { lock_installation(installation_); }), msg::kPermissionDenied);
  EXPECT_FALSE(fs::exists("R/_TMP/install.lck")) << "no second lock file beside the first";
}

// Where the run can break nothing without a lock it goes on unlocked: nothing fails,
// nothing blocks, and the first file of the run meets whatever it has always met.
TEST_F(InstallationLock, GoesOnUnlockedWhereNoWorkFileCanBeMade) {
  if (std::getenv("DOS_DRIVE_Q") != nullptr) GTEST_SKIP() << "DOS_DRIVE_Q is set here";
  fs::create_directories("FILE");
  write_bytes("FILE/_tmp", "");
  struct Case {
    const char* what;
    std::string root;
  };
  const Case cases[] = {
      {"no temporary folder", "MISSING\\"},
      {"a file where the temporary folder belongs", "FILE\\"},
      {"a drive that is not mapped", "Q:\\SUITE\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { lock_installation(form_folders(c.root)); }), "") << c.what;
    EXPECT_EQ(take_administrator_note(), "") << c.what;
  }
  EXPECT_FALSE(fs::exists("MISSING")) << "no folder is created";
}

// Every other lock file that cannot be locked stops the run before it has touched
// anything, with the lock file's path noted for the administrator, and is left as it is.
TEST_F(InstallationLock, ALockFileThatCannotBeLockedStopsTheRun) {
  const std::string here = fs::current_path().string();
  fs::create_directories("FOLDER/_tmp/install.lck");
  fs::create_directories("FIFO/_tmp");
  ASSERT_EQ(::mkfifo("FIFO/_tmp/install.lck", 0666), 0);
  fs::create_directories("READONLY/_tmp");
  write_bytes("READONLY/_tmp/install.lck", "");
  fs::permissions("READONLY/_tmp/install.lck", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  struct Case {
    const char* root;
    std::string_view message;
    const char* reason;
  };
  const Case cases[] = {
      {"FOLDER", msg::kAccessError, "directory"},
      {"FIFO", msg::kAccessError, "not a regular file"},
      {"READONLY", msg::kAccessError, "nobody may write it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    note_for_administrator("");
    EXPECT_EQ(error_of([&] { lock_installation(form_folders(std::string(c.root) + "\\")); }), c.message);
    const std::string note = take_administrator_note();
    EXPECT_NE(note.find(here + "/" + c.root + "/_tmp/install.lck"), std::string::npos) << note;
    EXPECT_NE(note.find(c.reason), std::string::npos) << note;
  }
  EXPECT_TRUE(fs::is_fifo("FIFO/_tmp/install.lck"));
  EXPECT_EQ(fs::status("READONLY/_tmp/install.lck").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Nothing is held: the run that stopped left the installation to the next.
  EXPECT_NO_THROW(confirm_installation_lock());
}

// A link in the lock file's place, planted by whoever may write _tmp, is never followed:
// it goes, and the run locks a file of its own there.
TEST_F(InstallationLock, ALinkInTheLockFilesPlaceIsReplacedNotFollowed) {
  const std::string here = fs::current_path().string();
  fs::create_directories("DANGLING/_tmp");
  fs::create_symlink(here + "/made-through-the-link", "DANGLING/_tmp/install.lck");
  fs::create_directories("LINK/_tmp");
  write_bytes("elsewhere.lck", "");
  fs::create_symlink(here + "/elsewhere.lck", "LINK/_tmp/install.lck");
  for (const char* root : {"DANGLING", "LINK"}) {
    SCOPED_TRACE(root);
    const std::string lock_file = std::string(root) + "/_tmp/install.lck";
    EXPECT_EQ(error_of([&] { lock_installation(form_folders(std::string(root) + "\\")); }), "");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock_file))) << "the link is still there";
    EXPECT_TRUE(locked_by_another(lock_file)) << "the file of its own is not locked";
    EXPECT_FALSE(locked_by_another("elsewhere.lck")) << "the lock went through the link";
  }
  EXPECT_FALSE(fs::exists("made-through-the-link")) << "the lock code created a file through a link";
  EXPECT_EQ(read_bytes("elsewhere.lck"), "");
}

// A new lock file may be written by everyone, whatever the umask of the run that made it.
TEST_F(InstallationLock, TheLockFileIsMadeForEveryOperator) {
  const mode_t saved = ::umask(077);
  lock_installation(installation_);
  ::umask(saved);
  EXPECT_EQ(fs::status("R/_TMP/install.lck").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
                fs::perms::others_read | fs::perms::others_write);
  lock_installation(form_folders("elsewhere\\"));
}

// The outcome of lock_installation in a child process of user `uid`: "" when it holds
// the lock, else the message; the child holds the lock until `release` is written to.
struct OtherUsersRun {
  pid_t pid = -1;
  int answer = -1;   // the child writes its outcome here
  int release = -1;  // closing this lets the child end
};

OtherUsersRun lock_as(uid_t uid, const Installation& installation) {
  int answer[2], release[2];
  if (::pipe(answer) != 0 || ::pipe(release) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(answer[0]);
    ::close(release[1]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) {
      ::_exit(2);
    }
    const std::string outcome = error_of([&] { lock_installation(installation); }) + "\n";
    if (::write(answer[1], outcome.data(), outcome.size()) < 0) ::_exit(3);
    char byte;
    while (::read(release[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(answer[1]);
  ::close(release[0]);
  return {pid, answer[0], release[1]};
}

std::string outcome_of(const OtherUsersRun& run) {
  std::string outcome;
  char byte;
  while (::read(run.answer, &byte, 1) == 1 && byte != '\n') outcome += byte;
  return outcome;
}

void end(const OtherUsersRun& run) {
  ::close(run.release);
  ::close(run.answer);
  ::waitpid(run.pid, nullptr, 0);
}

// After a run by root (an upgrade by the administrator) the lock file is root's; an
// operator's runs, which may not write it, still lock the installation against each
// other and against root's.
TEST_F(InstallationLock, OperatorsLockAFileThatOnlyRootMayWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  fs::permissions(scratch_.path(), fs::perms::all);
  fs::permissions("R", fs::perms::all);
  fs::permissions("R/_TMP", fs::perms::all);
  lock_installation(installation_);
  lock_installation(form_folders("elsewhere\\"));
  // As an earlier version left it: root's, with the umask's mode.
  fs::permissions("R/_TMP/install.lck",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  constexpr uid_t kOperator = 1001;

  const OtherUsersRun first = lock_as(kOperator, installation_);
  EXPECT_EQ(outcome_of(first), "");
  const OtherUsersRun second = lock_as(kOperator, installation_);
  EXPECT_EQ(outcome_of(second), msg::kPermissionDenied);
  end(second);
  EXPECT_EQ(error_of([&] { lock_installation(installation_); }), msg::kPermissionDenied) << "root's run";
  end(first);

  // Root holds it now; the operator is the second run.
  lock_installation(installation_);
  const OtherUsersRun after_root = lock_as(kOperator, installation_);
  EXPECT_EQ(outcome_of(after_root), msg::kPermissionDenied);
  end(after_root);
  lock_installation(form_folders("elsewhere\\"));

  // An earlier version's run holds the byte-range lock alone: the operator, who cannot
  // take that lock, still finds it.
  {
    const ForeignLock earlier("R/_TMP/install.lck");
    ASSERT_TRUE(earlier.taken());
    const OtherUsersRun beside_earlier = lock_as(kOperator, installation_);
    EXPECT_EQ(outcome_of(beside_earlier), msg::kPermissionDenied);
    end(beside_earlier);
  }
}

// A lock file removed, renamed or replaced while the run holds it may be another run's
// by now: the run stops before it replaces a data file, and says why.
TEST_F(InstallationLock, ALockFileGoneFromUnderTheRunStopsIt) {
  const std::string lock_file = "R/_TMP/install.lck";
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"removed", [&] { fs::remove(lock_file); }},
      {"renamed", [&] { fs::rename(lock_file, "R/_TMP/install.old"); }},
      {"replaced",
       [&] {
         write_bytes("R/_TMP/new.lck", "");
         fs::rename("R/_TMP/new.lck", lock_file);
       }},
      {"made anew by a second run",
       [&] {
         fs::remove(lock_file);
         lock_as_second_run_would(lock_file);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("R/_TMP/install.old");
    lock_installation(installation_);
    EXPECT_NO_THROW(confirm_installation_lock());
    c.change();
    note_for_administrator("");
    EXPECT_EQ(error_of([] { confirm_installation_lock(); }), msg::kPermissionDenied);
    const std::string note = take_administrator_note();
    EXPECT_NE(note.find("R/_TMP/install.lck"), std::string::npos) << note;
    EXPECT_NE(note.find("removed or replaced"), std::string::npos) << note;
  }
  lock_installation(form_folders("elsewhere\\"));
}

// Started with standard output closed, the program must not find its output written
// into the lock file: the lock takes a number above the standard three.
TEST_F(InstallationLock, StandardDescriptorsStayClosed) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(STDOUT_FILENO);
    lock_installation(installation_);
    const bool stdout_closed = ::fcntl(STDOUT_FILENO, F_GETFD) == -1;
    ::_exit(stdout_closed && locked_by_another("R/_TMP/install.lck") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(InstallationLock, ReadOnlyInstallationGoesOnUnlocked) {
  const std::string disk = (scratch_.path() / "disk").string();
  fs::create_directory(disk);
  const SmallDiskRun result = on_small_disk(disk, "size=64k", [disk] {
    fs::create_directories("_tmp");
    if (!remount_read_only(disk)) return std::string("cannot remount the tmpfs read-only");
    const std::string error = error_of([] { lock_installation(form_folders("")); });
    if (!error.empty()) return "failed with " + error;
    if (fs::exists("_tmp/install.lck")) return std::string("a lock file on a read-only disk");
    return std::string();
  });
  if (result.skipped) GTEST_SKIP() << result.report;
  EXPECT_EQ(result.report, "");
}

}  // namespace
