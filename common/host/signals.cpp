#include "common/host/signals.h"

#include "common/host/fatal_signals.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <iterator>

namespace {

volatile std::sig_atomic_t g_break = 0;
volatile std::sig_atomic_t g_termination = 0;
volatile std::sig_atomic_t g_suspend = 0;
volatile std::sig_atomic_t g_repaint = 0;
int g_pipe[2] = {-1, -1};
bool g_installed = false;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

// Signals that would kill the process without a report, in the middle of its work:
// ignored, the write that raised them fails instead (EPIPE for a pipe whose reader has
// gone, EFBIG past the file-size limit) and goes through the fatal report.
constexpr int kIgnored[] = {SIGPIPE, SIGXFSZ};
struct sigaction g_previous_ignored[sizeof kIgnored / sizeof kIgnored[0]];

void on_signal(int signal_number) {
  const int saved_errno = errno;
  switch (signal_number) {
    case SIGINT: g_break = 1; break;
    case SIGTSTP: g_suspend = 1; break;
    case SIGCONT:
    case SIGWINCH: g_repaint = 1; break;
    default: g_termination = signal_number; break;
  }
  if (g_pipe[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] auto ignored = write(g_pipe[1], &byte, 1);  // full pipe: already awake
  }
  errno = saved_errno;
}

}  // namespace

void install_signal_handlers() {
  if (g_installed) return;
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: a signal in the middle of a file operation must not make it fail.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &g_previous[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (std::size_t i = 0; i < std::size(kIgnored); ++i) sigaction(kIgnored[i], &ignore, &g_previous_ignored[i]);
  // Every other signal that would end the process gives the terminal back first.
  install_fatal_signal_handlers();
  g_installed = true;
}

void restore_signal_handlers() {
  if (!g_installed) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  // An ignored signal stays ignored across exec: the next program must find them as
  // this one did.
  for (std::size_t i = 0; i < std::size(kIgnored); ++i) sigaction(kIgnored[i], &g_previous_ignored[i], nullptr);
  restore_fatal_signal_handlers();
  g_installed = false;
}

int signal_pipe_fd() { return g_pipe[0]; }

void drain_signal_pipe() {
  if (g_pipe[0] < 0) return;
  char buffer[64];
  while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

void request_break() { g_break = 1; }
bool break_requested() { return g_break != 0; }
void clear_break_request() { g_break = 0; }

int take_termination_signal() {
  const int signal_number = g_termination;
  g_termination = 0;
  return signal_number;
}

void note_hangup() { g_termination = SIGHUP; }

void stop_this_process() {
  struct sigaction stop {
  }, ours{};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &ours);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
}

bool take_suspend_request() {
  if (g_suspend == 0) return false;
  g_suspend = 0;
  return true;
}

bool take_repaint_request() {
  if (g_repaint == 0) return false;
  g_repaint = 0;
  return true;
}
