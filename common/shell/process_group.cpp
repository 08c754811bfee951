#include "common/shell/process_group.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>

namespace {

using Clock = std::chrono::steady_clock;

// After SIGKILL a process ends as soon as the kernel has torn it down; one blocked in
// the kernel (a hung network file system) may not, and is not waited for beyond this.
constexpr std::chrono::milliseconds kAfterKill{1000};
constexpr int kLookEveryMs = 10;

}  // namespace

void ProcessGroup::signal(int signal_number) const { kill(-id_, signal_number); }

void ProcessGroup::reap() {
  // The leader, and the members that came to this process when their parents ended.
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(-id_, &status, WNOHANG);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    if (got == id_) leader_ended_ = true;
  }
}

bool ProcessGroup::leader_ended() {
  if (!leader_ended_) reap();
  return leader_ended_;
}

bool ProcessGroup::ended() {
  reap();
  // The group's number stays taken while any process of it exists, so no other
  // process can answer for it here.
  return leader_ended_ && kill(-id_, 0) != 0 && errno == ESRCH;
}

bool ProcessGroup::wait_ended(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!ended()) {
    if (Clock::now() >= deadline) return false;
    poll(nullptr, 0, kLookEveryMs);
  }
  return true;
}

void ProcessGroup::end(int signal_number, std::chrono::milliseconds grace) {
  ask_to_end(signal_number);
  wait_or_kill(grace);
}

void ProcessGroup::ask_to_end(int signal_number) const {
  signal(signal_number);
  // A stopped process would act on the signal only once continued.
  if (signal_number != SIGKILL && signal_number != SIGCONT) signal(SIGCONT);
}

void ProcessGroup::wait_or_kill(std::chrono::milliseconds grace) {
  if (wait_ended(grace)) return;
  signal(SIGKILL);
  wait_ended(kAfterKill);
}

OrphansComeHere::OrphansComeHere() {
  prctl(PR_GET_CHILD_SUBREAPER, &before_, 0, 0, 0);
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

OrphansComeHere::~OrphansComeHere() { prctl(PR_SET_CHILD_SUBREAPER, before_, 0, 0, 0); }
