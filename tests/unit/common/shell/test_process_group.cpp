#include "common/shell/process_group.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A shell command as the leader of a group of its own; `ready` is written (one byte)
// once the command has started what it starts, so that the test acts on all of it.
struct Started {
  pid_t leader;
  pid_t member;  // the process the command started and noted
};

Started start_group(const std::string& script) {
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    // The write end becomes descriptor 3, wherever the pipe was made.
    close(ready[0]);
    if (ready[1] != 3) {
      dup2(ready[1], 3);
      close(ready[1]);
    }
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  std::string noted;
  char c;
  while (read(ready[0], &c, 1) == 1 && c != '\n') noted += c;
  close(ready[0]);
  return Started{pid, static_cast<pid_t>(std::stol(noted))};
}

bool alive(pid_t pid) { return kill(pid, 0) == 0; }

// Every case ends with nothing of the group left behind, whatever it asserted.
class ProcessGroupTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (pid_t group : groups_) kill(-group, SIGKILL);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  Started start(const std::string& script) {
    const Started started = start_group(script);
    groups_.push_back(started.leader);
    return started;
  }
  std::vector<pid_t> groups_;
  OrphansComeHere orphans_;
};

TEST_F(ProcessGroupTest, AGroupIsOverOnlyWhenItsLastMemberHasEnded) {
  // The leader ends at once and leaves a member behind.
  const Started started = start("sleep 30 & echo $! >&3; exit 0");
  ProcessGroup group(started.leader);
  while (!group.leader_ended()) usleep(1000);
  EXPECT_FALSE(group.ended());
  EXPECT_TRUE(alive(started.member));
  kill(started.member, SIGTERM);
  // The member came to this process when its parent ended: it is reaped here.
  for (int i = 0; i < 5000 && !group.ended(); ++i) usleep(1000);
  EXPECT_TRUE(group.ended());
}

TEST_F(ProcessGroupTest, EndReachesEveryMember) {
  struct Case {
    const char* what;
    const char* script;
    int signal_number;
  };
  const Case cases[] = {
      {"SIGTERM to a command and what it started", "sleep 30 & echo $! >&3; wait", SIGTERM},
      {"SIGINT as a break", "sleep 30 & echo $! >&3; wait", SIGINT},
      {"a group that ignores the signal is killed", "trap '' TERM; sleep 30 & echo $! >&3; wait", SIGTERM},
      {"a stopped member still ends", "sleep 30 & echo $! >&3; kill -STOP $!; wait", SIGTERM},
  };
  for (const Case& c : cases) {
    const Started started = start(c.script);
    ProcessGroup group(started.leader);
    group.end(c.signal_number, 2000ms);
    EXPECT_TRUE(group.ended()) << c.what;
    EXPECT_TRUE(group.leader_ended()) << c.what;
    EXPECT_FALSE(alive(started.member)) << c.what;
  }
}

TEST_F(ProcessGroupTest, AGroupThatDoesNotEndIsSignalledFirstAndThenKilled) {
  // The leader notes the signal and waits on; its member ignores it.
  const std::string caught = ::testing::TempDir() + "process_group_caught";
  std::remove(caught.c_str());
  const Started started = start("trap 'echo caught > " + caught +
                                "' TERM; "
                                "env --ignore-signal=TERM sleep 30 & echo $! >&3; while :; do wait $!; done");
  ProcessGroup group(started.leader);
  group.end(SIGTERM, 300ms);
  EXPECT_TRUE(group.ended());
  EXPECT_FALSE(alive(started.member));
  // The signal came before the kill, and the leader had the time to act on it.
  FILE* file = std::fopen(caught.c_str(), "r");
  ASSERT_NE(file, nullptr);
  char text[16] = {};
  EXPECT_NE(std::fgets(text, sizeof text, file), nullptr);
  std::fclose(file);
  EXPECT_STREQ(text, "caught\n");
  std::remove(caught.c_str());
}

}  // namespace
