#include "common/install_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/error.h"
#include "tests/unit/common/small_disk_support.h"
#include "tests/unit/test_support.h"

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

// Where no lock can be had the run goes on unlocked: nothing fails, nothing blocks, and
// the first file of the run meets whatever it has always met.
TEST_F(InstallationLock, GoesOnUnlockedWhereNoLockCanBeHad) {
  if (std::getenv("DOS_DRIVE_Q") != nullptr) GTEST_SKIP() << "DOS_DRIVE_Q is set here";
  fs::create_directories("FOLDER/_tmp/install.lck");
  fs::create_directories("FIFO/_tmp");
  ASSERT_EQ(::mkfifo("FIFO/_tmp/install.lck", 0666), 0);
  struct Case {
    const char* what;
    std::string root;
  };
  const Case cases[] = {
      {"no temporary folder", "MISSING\\"},
      {"a folder in the lock file's place", "FOLDER\\"},
      {"a FIFO in the lock file's place, no reader", "FIFO\\"},
      {"a drive that is not mapped", "Q:\\SUITE\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { lock_installation(form_folders(c.root)); }), "") << c.what;
  }
  EXPECT_FALSE(fs::exists("MISSING")) << "no folder is created";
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
