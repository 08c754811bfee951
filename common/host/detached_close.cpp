#include "common/host/detached_close.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

// An orphan goes to the nearest ancestor that adopts orphans, or to init. If that is
// this process, the closer would come back to it and stay a zombie for good: the
// program that takes this process over by exec knows nothing of it.
bool orphans_come_to_this_process() {
  if (::getpid() == 1) return true;
  int adopts = 0;
  return ::prctl(PR_GET_CHILD_SUBREAPER, &adopts, 0, 0, 0) == 0 && adopts != 0;
}

// Every descriptor but those of `kept` is closed; false where the kernel
// cannot (no close_range).
bool close_all_but(std::array<int, 3> kept) {
  std::sort(kept.begin(), kept.end());
  unsigned first = 0;
  for (const int fd : kept) {
    const auto next = static_cast<unsigned>(fd);
    if (next > first && ::close_range(first, next - 1, 0) != 0) return false;
    first = next + 1;
  }
  return ::close_range(first, ~0U, 0) == 0;
}

// Returns once every other process has closed its copy of the write end of
// `others_gone`: each closes it only after its copy of the file.
void wait_for_the_others(int others_gone) {
  char byte;
  while (::read(others_gone, &byte, 1) < 0 && errno == EINTR) {
  }
}

// The closer: the last of the three processes to let the file go, so that the freeing
// is its own and not that of the two the program waits for.
[[noreturn]] void be_closer(int fd, int others_gone_read, int others_gone_write) {
  ::close(others_gone_write);
  wait_for_the_others(others_gone_read);
  ::close(others_gone_read);
  ::close(fd);
  _exit(0);
}

// The closer's parent, which the program waits for. Everything but the file and the
// pipe is closed here, before the closer is forked, so that the closer never holds any
// other descriptor: once the program has reaped this process, no copy of the terminal
// or of the installation lock's descriptor is left outside the program. That matters
// for the lock above all: flock and OFD locks belong to the open file description, and
// a process keeping a copy of it would keep the installation locked for the next run.
[[noreturn]] void start_closer(int fd, int others_gone_read, int others_gone_write) {
  // Where the others cannot be closed, no closer is made: the file closes as this
  // process exits.
  if (!close_all_but({fd, others_gone_read, others_gone_write})) _exit(0);
  if (::fork() == 0) be_closer(fd, others_gone_read, others_gone_write);
  // The file first, then (as this process exits) the pipe. Without a closer the file
  // closes here, and the program, which waits for this process, is no worse off than
  // closing it itself. The closer becomes an orphan, taken in by init (or by an
  // ancestor of the program that adopts orphans), which reaps it.
  ::close(fd);
  _exit(0);
}

void wait_for(pid_t child) {
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void close_in_detached_process(int fd) {
  if (fd < 0) return;
  int others_gone[2];
  if (orphans_come_to_this_process() || ::pipe2(others_gone, O_CLOEXEC) != 0) {
    ::close(fd);
    return;
  }
  // The children inherit the program's handlers (those that give the terminal back,
  // those that write to the signal pipe), so no signal may reach them: every signal is
  // blocked across the fork, and the children keep that mask until they end.
  sigset_t all;
  sigset_t before;
  ::sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &before);
  const pid_t child = ::fork();
  if (child == 0) start_closer(fd, others_gone[0], others_gone[1]);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  // The program's own copy goes now, whether the fork worked or not (without a child
  // this is the last close, made here), and only then its end of the pipe.
  ::close(fd);
  ::close(others_gone[1]);
  ::close(others_gone[0]);
  // Reaped at once, so that no zombie stays behind with the program that takes this
  // process over by exec.
  if (child > 0) wait_for(child);
}
