#include "common/host/fatal_signals.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

// Those whose default ends the process and that the console leaves alone: SIGINT,
// SIGTERM, SIGHUP and SIGQUIT end the run through its own break and termination path,
// SIGPIPE and SIGXFSZ are ignored so that the failing write is reported.
constexpr int kAsynchronous[] = {SIGALRM, SIGUSR1, SIGUSR2,   SIGVTALRM, SIGPROF, SIGPWR,
                                 SIGXCPU, SIGIO,   SIGSTKFLT, SIGSYS,    SIGTRAP};
// A fault of the program itself; may come from a stack that has run out.
constexpr int kCrashes[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct sigaction g_previous[NSIG];
bool g_handled[NSIG] = {};
bool g_installed = false;
// The alternate stack, held here too: the kernel's reference is not one that a leak
// checker can see.
void* g_alternate_stack = nullptr;

// Written by the console between its operations, read by the handler: the modes go in
// before the descriptor is published, and the descriptor is taken back first.
termios g_original_modes{};
volatile std::sig_atomic_t g_terminal_fd = -1;
volatile std::sig_atomic_t g_cursor_row = 0;
volatile std::sig_atomic_t g_cursor_column = 0;

bool is_fault(int signal_number) {
  return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE || signal_number == SIGILL;
}

// Decimal digits of a small positive number, without the library's formatting.
char* append_number(char* out, int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < 11);
  while (count > 0) *out++ = digits[--count];
  return out;
}

void write_quickly(int fd, const char* bytes, std::size_t size) {
  // The terminal does not block (it was opened so): what it does not take now is lost,
  // and the modes are given back all the same.
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

void leave_terminal() {
  const int fd = g_terminal_fd;
  if (fd < 0) return;
  g_terminal_fd = -1;
  // Plain colours, the cursor where the program's stands, and visible.
  char sequence[48] = "\x1b[0m";
  char* end = sequence + 4;
  if (g_cursor_row > 0 && g_cursor_column > 0) {
    *end++ = '\x1b';
    *end++ = '[';
    end = append_number(end, g_cursor_row);
    *end++ = ';';
    end = append_number(end, g_cursor_column);
    *end++ = 'H';
  }
  for (const char c : {'\x1b', '[', '?', '2', '5', 'h'}) *end++ = c;
  write_quickly(fd, sequence, static_cast<std::size_t>(end - sequence));
  ::tcsetattr(fd, TCSANOW, &g_original_modes);
}

void on_fatal_signal(int signal_number, siginfo_t* info, void*) {
  const int saved_errno = errno;
  leave_terminal();
  // The disposition the process found (the default, or a sanitizer's handler) takes
  // the signal from here. A fault of the program (si_code > 0) comes again when the
  // instruction runs again on return, with all its details; anything else is sent
  // again, and arrives as soon as this handler has returned.
  sigaction(signal_number, &g_previous[signal_number], nullptr);
  if (!(is_fault(signal_number) && info != nullptr && info->si_code > 0)) raise(signal_number);
  errno = saved_errno;
}

void set_up_alternate_stack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  // Enough for the handler whatever the machine's SIGSTKSZ; never freed, since the
  // stack must stay for as long as a crash can come.
  const std::size_t size = std::max<std::size_t>(SIGSTKSZ, 64 * 1024);
  if (g_alternate_stack == nullptr) g_alternate_stack = std::malloc(size);
  if (g_alternate_stack == nullptr) return;
  stack_t stack{};
  stack.ss_sp = g_alternate_stack;
  stack.ss_size = size;
  sigaltstack(&stack, nullptr);
}

void handle(int signal_number, const struct sigaction& action) {
  if (signal_number <= 0 || signal_number >= NSIG) return;
  struct sigaction found {};
  if (sigaction(signal_number, nullptr, &found) != 0) return;
  // One that the process was started with ignored (nohup, a parent's choice) would not
  // have ended it: it stays ignored.
  if (!(found.sa_flags & SA_SIGINFO) && found.sa_handler == SIG_IGN) return;
  g_previous[signal_number] = found;
  if (sigaction(signal_number, &action, nullptr) == 0) g_handled[signal_number] = true;
}

}  // namespace

void install_fatal_signal_handlers() {
  if (g_installed) return;
  set_up_alternate_stack();
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  // Nothing else runs in the middle of it; the console's own handlers only set flags.
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (const int signal_number : kAsynchronous) handle(signal_number, action);
  for (const int signal_number : kCrashes) handle(signal_number, action);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    handle(signal_number, action);
  }
  g_installed = true;
}

void restore_fatal_signal_handlers() {
  if (!g_installed) return;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (!g_handled[signal_number]) continue;
    sigaction(signal_number, &g_previous[signal_number], nullptr);
    g_handled[signal_number] = false;
  }
  g_installed = false;
}

void note_raw_terminal(int fd, const termios& original) {
  g_terminal_fd = -1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_original_modes = original;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_terminal_fd = fd;
}

void note_terminal_restored() { g_terminal_fd = -1; }

void note_terminal_cursor(int row, int column) {
  g_cursor_row = row;
  g_cursor_column = column;
}
