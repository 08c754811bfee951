// The command interpreter that COMSPEC names, run as a child: the line goes to it as
// one argument, never through a shell, so no byte of it can start a second command.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "common/console.h"
#include "common/dospath.h"
#include "common/error.h"
#include "common/interruption.h"
#include "common/shell.h"
#include "common/shell_output.h"
#include "common/signals.h"

namespace {

[[noreturn]] void fail_to_start(int err) {
  fail(err == ENOMEM || err == EAGAIN ? msg::kOutOfMemory : msg::kIllegalFunctionCall);
}

// A COMSPEC with a drive letter is a DOS path, found through the drive map as every
// other program path is; anything else is a host path and is taken as it stands. An
// interpreter that cannot be found so cannot be started.
std::string interpreter_path(const std::string& comspec) {
  const bool dos_path = comspec.size() >= 2 && comspec[1] == ':' &&
                        std::isalpha(static_cast<unsigned char>(comspec[0])) != 0;
  if (!dos_path) return comspec;
  try {
    return resolve_name(comspec).path;
  } catch (const BasicError&) {
    fail(msg::kIllegalFunctionCall);
  }
}

class Pipe {
 public:
  Pipe() {
    if (pipe2(ends_, O_CLOEXEC) != 0) fail_to_start(errno);
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int read_end() const { return ends_[0]; }
  int write_end() const { return ends_[1]; }
  void close_read() { close_end(0); }
  void close_write() { close_end(1); }

 private:
  void close_end(int which) {
    if (ends_[which] >= 0) close(ends_[which]);
    ends_[which] = -1;
  }
  int ends_[2] = {-1, -1};
};

// Waits for the child on every way out, a throw from the screen included, so that no
// child is left behind unreaped. Our end of its output is closed first: a child blocked
// on a full pipe then gets EPIPE and ends instead of waiting for us for ever.
class Child {
 public:
  Child(pid_t pid, Pipe& output) : pid_(pid), output_(output) {}
  ~Child() { wait(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  void wait() {
    if (pid_ <= 0) return;
    output_.close_read();
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  /// Whether the child has ended (and is reaped); never waits.
  bool ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == 0 || (got < 0 && errno == EINTR)) return false;
    pid_ = -1;
    return true;
  }
  void pass_on(int signal_number) {
    if (pid_ > 0) kill(pid_, signal_number);
  }

 private:
  pid_t pid_;
  Pipe& output_;
};

// How often the wait for the interpreter looks at the signals and the keyboard.
constexpr int kCheckEveryMs = 100;

// While the interpreter runs, this program only waits for it; what reaches this program
// reaches the interpreter too, as a terminal's Ctrl+C or hang-up reaches every process
// of its job, so that the wait ends however long the command would have taken. A
// termination signal goes on to the interpreter and then ends this program as between
// two operations. Ctrl+Break goes on to it as SIGINT; this program goes on waiting for
// the interpreter to end and acts on the break once the command line is over, at the
// statement boundary.
class InterpreterWait {
 public:
  explicit InterpreterWait(Child& child) : child_(child) {}

  /// Runs the console's check: presents the screen when due, hears keys and signals.
  void check() {
    if (const int signal_number = pending_termination_signal(); signal_number != 0) {
      child_.pass_on(signal_number);
    }
    try {
      interruption_point();
    } catch (const BreakRequested&) {
      note_break();
    }
  }

  /// Shows a piece of the interpreter's output, unless the break has come: the screen
  /// would act on it in the middle of the command.
  void show(ScreenLineSplitter& lines, std::string_view output) {
    if (broken_) return;
    try {
      lines.feed(output);
    } catch (const BreakRequested&) {
      note_break();
    }
  }
  bool broken() const { return broken_; }

 private:
  void note_break() {
    if (!broken_) child_.pass_on(SIGINT);
    broken_ = true;
  }

  Child& child_;
  bool broken_ = false;
};

// Whether `fd` has something to read (or its end) within kCheckEveryMs.
bool readable_soon(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, kCheckEveryMs) > 0;
}

// Between fork and exec only async-signal-safe calls. Any failure is sent to the
// parent through `report`, which closes by itself when the exec succeeds.
[[noreturn]] void become_interpreter(const char* path, char* const argv[], int output, int report) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Ignored signals survive exec; the interpreter should start as any program does.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    sigaction(signal_number, &standard, nullptr);
  }

  // Everything is first moved above the standard numbers: when this program runs with
  // one of them closed, a pipe may sit on 0, 1 or 2, and the dup2 below must not
  // overwrite one end with another.
  int err = 0;
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int input = nothing < 0 ? -1 : fcntl(nothing, F_DUPFD_CLOEXEC, 3);
  const int printed = fcntl(output, F_DUPFD_CLOEXEC, 3);
  const int kept = fcntl(report, F_DUPFD_CLOEXEC, 3);
  if (kept >= 0) report = kept;
  if (input < 0 || printed < 0 || kept < 0 || dup2(input, STDIN_FILENO) < 0 ||
      dup2(printed, STDOUT_FILENO) < 0 || dup2(printed, STDERR_FILENO) < 0) {
    err = errno;
  }
  if (err == 0) {
    // The channels of the program (record files, the terminal) are not the
    // interpreter's business: everything past the three standard ones is closed.
    if (kept > 3) close_range(3, static_cast<unsigned>(kept) - 1, 0);
    close_range(static_cast<unsigned>(kept) + 1, ~0U, 0);
    execv(path, argv);
    err = errno;
  }
  while (write(report, &err, sizeof err) < 0 && errno == EINTR) {
  }
  _exit(127);
}

}  // namespace

void run_external_command(const std::string& interpreter, std::string_view line) {
  // An argument ends at its first NUL byte: such a line cannot reach the interpreter
  // as it is, and a cut-off line would be another command.
  if (line.find('\0') != std::string_view::npos || interpreter.find('\0') != std::string::npos) {
    fail(msg::kIllegalFunctionCall);
  }
  std::string program = interpreter_path(interpreter);
  present();

  std::string switch_c = "/C";
  std::string command(line);
  char* const argv[] = {program.data(), switch_c.data(), command.data(), nullptr};

  Pipe output;
  Pipe report;
  const pid_t pid = fork();
  if (pid < 0) fail_to_start(errno);
  if (pid == 0) become_interpreter(program.c_str(), argv, output.write_end(), report.write_end());

  Child child(pid, output);
  output.close_write();
  report.close_write();

  int exec_error = 0;
  std::size_t got = 0;
  while (got < sizeof exec_error) {
    const ssize_t n = read(report.read_end(), reinterpret_cast<char*>(&exec_error) + got, sizeof exec_error - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == sizeof exec_error) {
    child.wait();
    fail_to_start(exec_error);
  }

  ScreenLineSplitter lines([](std::string_view text, bool line_end) { put_console_text(text, line_end); });
  InterpreterWait waiting(child);
  char buffer[4096];
  for (;;) {
    if (readable_soon(output.read_end())) {
      const ssize_t n = read(output.read_end(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      waiting.show(lines, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    waiting.check();
  }
  if (!waiting.broken()) lines.finish();  // a break here ends the command as it is
  // The interpreter has closed its output; it may still be ending (or something it
  // started may hold the output open no longer).
  output.close_read();
  while (!child.ended()) {
    waiting.check();
    poll(nullptr, 0, 10);
  }
  if (waiting.broken()) throw BreakRequested{};
}
