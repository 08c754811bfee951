#include "common/host/detached_close.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The closer's parent, which the program waits for. Everything but `fd` is closed here,
// before the closer is forked, so that the closer never holds any other descriptor: once
// the program has reaped this process, no copy of the terminal or of the installation
// lock's descriptor is left outside the program. That matters for the lock above all:
// flock and OFD locks belong to the open file description, and a process keeping a copy
// of it would keep the installation locked for the next run.
[[noreturn]] void start_closer(int fd) {
  // Where the others cannot be closed (a kernel without close_range), no closer is
  // made: `fd` closes as this process exits.
  if (fd > 0 && ::close_range(0, static_cast<unsigned>(fd) - 1, 0) != 0) _exit(0);
  if (::close_range(static_cast<unsigned>(fd) + 1, ~0U, 0) != 0) _exit(0);
  // The closer ends at once; if it cannot be forked, `fd` closes as this process exits,
  // and the program, which waits for it, is no worse off than closing it itself.
  if (::fork() == 0) {
    ::close(fd);
    _exit(0);
  }
  // The closer becomes an orphan here, taken in by init (or by an ancestor of the
  // program that adopts orphans), which reaps it.
  _exit(0);
}

void wait_for(pid_t child) {
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void close_in_detached_process(int fd) {
  if (fd < 0) return;
  if (orphans_come_to_this_process()) {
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
  if (child == 0) start_closer(fd);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  // The program's own copy goes now, whether the fork worked or not; without a child
  // this is the last close, made here.
  ::close(fd);
  // Reaped at once, so that no zombie stays behind with the program that takes this
  // process over by exec.
  if (child > 0) wait_for(child);
}
