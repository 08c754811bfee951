// The command interpreter that COMSPEC names, run as a child: the line goes to it as
// one argument, never through a shell, so no byte of it can start a second command.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/console.h"
#include "common/error.h"
#include "common/shell.h"
#include "common/shell_output.h"

namespace {

[[noreturn]] void fail_to_start(int err) {
  fail(err == ENOMEM || err == EAGAIN ? msg::kOutOfMemory : msg::kIllegalFunctionCall);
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

 private:
  pid_t pid_;
  Pipe& output_;
};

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
  present();

  std::string program = interpreter;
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

  ScreenLineSplitter lines([](std::string_view text, bool line_end) { put_text(text, line_end); });
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(output.read_end(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  lines.finish();
  child.wait();
}
