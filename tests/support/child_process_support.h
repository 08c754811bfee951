#pragma once
// Console programs run in child processes: the outcome of such a run.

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
