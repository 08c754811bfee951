#pragma once
// Console programs run in child processes: the outcome of such a run.

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

struct Outcome {
  std::string output;
  int exit_code = -1;     // when the child exited
  int signal_number = 0;  // when a signal ended it
};

/// Waits for child `pid` and pairs its end with what it wrote.
inline Outcome finish(pid_t pid, std::string output) {
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome outcome;
  outcome.output = std::move(output);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal_number = WTERMSIG(status);
  return outcome;
}

/// Runs `body` (returning an exit code) in a child process as a user of its own with a
/// real RLIMIT_NPROC of `limit`: being that user's only process, the child has exactly
/// `limit` processes and threads to spare, itself included. Needs root. Returns the
/// child's exit code: 10 when the set-up failed, -1 when it did not exit.
template <typename Body>
int exit_code_with_process_limit(rlim_t limit, Body body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    const uid_t user = 200000 + static_cast<uid_t>(::getpid() % 100000);
    const rlimit few{limit, limit};
    if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0 ||
        ::setrlimit(RLIMIT_NPROC, &few) != 0)
      _exit(10);
    _exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
