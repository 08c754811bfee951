#include "common/host/temporary_files.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "common/console/console.h"
#include "common/host/signals.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using TemporaryFiles = InScratchFolder;

// Makes the work file, then leaves the process the way `leave` does, in a child process.
[[noreturn]] void make_and_leave(const std::function<void()>& leave) {
  write_bytes("work.tmp", "half a copy");
  TemporaryFile work("work.tmp");
  leave();
  std::_Exit(3);  // a way out that was meant to end the process did not
}

}  // namespace

TEST_F(TemporaryFiles, GoneOnEveryWayOutOfTheProcess) {
  struct Case {
    const char* label;
    std::function<void()> leave;
    std::function<bool(int)> status;
  };
  const Case cases[] = {
      {"exit() skips the destructors", [] { std::exit(0); }, ::testing::ExitedWithCode(0)},
      {"a termination signal acted on between two operations",
       [] {
         install_signal_handlers();
         std::raise(SIGTERM);
         move_cursor(1, 1);
       },
       ::testing::KilledBySignal(SIGTERM)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EXIT(make_and_leave(c.leave), c.status, "");
    EXPECT_FALSE(fs::exists("work.tmp"));
  }
}

TEST_F(TemporaryFiles, GoneWithItsScopeUnlessKept) {
  write_bytes("dropped.tmp", "x");
  write_bytes("kept.tmp", "x");
  {
    TemporaryFile dropped("dropped.tmp");
    TemporaryFile kept("kept.tmp");
    kept.keep();
  }
  EXPECT_FALSE(fs::exists("dropped.tmp"));
  EXPECT_TRUE(fs::exists("kept.tmp"));
  remove_temporary_files();  // a kept file is no work file any more
  EXPECT_TRUE(fs::exists("kept.tmp"));
}
