// The command interpreter that COMSPEC names, run as a child: the line goes to it as
// one argument, never through a shell, so no byte of it can start a second command.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "common/console/console.h"
#include "common/host/dospath.h"
#include "common/host/error.h"
#include "common/host/interruption.h"
#include "common/host/signals.h"
#include "common/shell/command_terminal.h"
#include "common/shell/process_group.h"
#include "common/shell/shell.h"
#include "common/shell/shell_output.h"

namespace {

// How long a command gets to end after a break or a termination signal, before every
// process of it is killed.
constexpr std::chrono::milliseconds kGraceToEnd{2000};

[[noreturn]] void fail_to_start(int err) {
  fail(err == ENOMEM || err == EAGAIN ? msg::kOutOfMemory : msg::kIllegalFunctionCall);
}

// A COMSPEC with a drive letter is a DOS path, found through the drive map as every
// other program path is; anything else is a host path and is taken as it stands. An
// interpreter that cannot be found so cannot be started.
std::string interpreter_path(const std::string& comspec) {
  const bool dos_path =
      comspec.size() >= 2 && comspec[1] == ':' && std::isalpha(static_cast<unsigned char>(comspec[0])) != 0;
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

// The command under way: the interpreter's group, our ends of its output and of its
// terminal. It is over only when the whole group has ended; on a way out that leaves
// it unfinished (a failure on the screen) it is ended as a termination would end it,
// so that nothing of it goes on writing once this program has moved on.
class RunningCommand {
 public:
  RunningCommand(pid_t leader, Pipe& output, CommandTerminal* terminal)
      : group_(leader), output_(output), terminal_(terminal) {}
  ~RunningCommand() {
    if (!group_.leader_ended()) end(SIGTERM);
  }
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;

  /// Whether the interpreter has ended (and is reaped); never waits.
  bool interpreter_ended() { return group_.leader_ended(); }
  /// Waits for the interpreter to end, however long it takes (one that failed to start).
  void wait_for_interpreter() {
    while (!group_.leader_ended()) poll(nullptr, 0, 5);
  }
  /// Signals the whole group and waits for it to end (kGraceToEnd at most, then it is
  /// killed). Our ends are closed once the signal is out: a process blocked on a full
  /// pipe then gets EPIPE, one that uses its terminal a hang-up, and neither waits for
  /// us for ever. Once is enough: a signal that comes while a break ends the command
  /// finds it ended.
  void end(int signal_number) {
    if (ended_) return;
    ended_ = true;
    group_.ask_to_end(signal_number);
    output_.close_read();
    if (terminal_ != nullptr) terminal_->close();
    group_.wait_or_kill(kGraceToEnd);
  }

 private:
  ProcessGroup group_;
  Pipe& output_;
  CommandTerminal* terminal_;
  bool ended_ = false;
};

// How often the wait for the interpreter looks at the signals and the keyboard.
constexpr int kCheckEveryMs = 100;

// While the interpreter runs, this program only waits for it. What would end this
// program ends the command first, all of it, as a terminal's Ctrl+C or hang-up reaches
// every process of its job: a termination signal is passed on to the command's group,
// and once the group has ended it ends this program as between two operations.
// Ctrl+Break goes on to the group as SIGINT; once the group has ended, the break takes
// effect, at the statement boundary.
class InterpreterWait {
 public:
  explicit InterpreterWait(RunningCommand& command) : command_(command) {
    on_termination([this](int signal_number) { command_.end(signal_number); });
  }
  ~InterpreterWait() { on_termination(nullptr); }
  InterpreterWait(const InterpreterWait&) = delete;
  InterpreterWait& operator=(const InterpreterWait&) = delete;

  /// Runs the console's check: presents the screen when due, hears keys and signals.
  void check() {
    try {
      interruption_point();
    } catch (const BreakRequested&) {
      note_break();
    }
  }

  /// Shows a piece of the interpreter's output, unless the break has come: the screen
  /// would act on it in the middle of the command.
  void show(ScreenLineSplitter& lines, std::string_view output) {
    if (broken_ || output.empty()) return;
    try {
      lines.feed(output);
    } catch (const BreakRequested&) {
      note_break();
    }
  }
  bool broken() const { return broken_; }

 private:
  void note_break() {
    if (!broken_) command_.end(SIGINT);
    broken_ = true;
  }

  RunningCommand& command_;
  bool broken_ = false;
};

// The keyboard goes to the command's terminal while it runs, and back to us after.
class KeyboardLent {
 public:
  explicit KeyboardLent(CommandTerminal* terminal) : lent_(terminal != nullptr) {
    if (lent_) lend_keyboard([terminal](std::string_view typed) { terminal->type(typed); });
  }
  ~KeyboardLent() {
    if (lent_) lend_keyboard(nullptr);
  }
  KeyboardLent(const KeyboardLent&) = delete;
  KeyboardLent& operator=(const KeyboardLent&) = delete;

 private:
  bool lent_;
};

// What has come within kCheckEveryMs: output on the pipe (or its end), output on the
// command's terminal.
struct Ready {
  bool output = false;
  bool terminal = false;
};

Ready wait_for_output(int output, const CommandTerminal* terminal) {
  pollfd fds[2] = {{output, POLLIN, 0}, {terminal != nullptr ? terminal->our_side() : -1, POLLIN, 0}};
  if (poll(fds, 2, kCheckEveryMs) <= 0) return {};
  return Ready{fds[0].revents != 0, (fds[1].revents & POLLIN) != 0};
}

// Between fork and exec only async-signal-safe calls. Any failure is sent to the
// parent through `report`, which closes by itself when the exec succeeds.
[[noreturn]] void become_interpreter(const char* path, char* const argv[], int output, int report, int terminal) {
  // A session of its own, and so a process group of its own, which everything it
  // starts joins: one signal to the group reaches the whole command. Its terminal, if
  // it has one, is its own too; a failure here only leaves it without one.
  setsid();
  if (terminal >= 0) ioctl(terminal, TIOCSCTTY, 0);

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
  if (input < 0 || printed < 0 || kept < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(printed, STDOUT_FILENO) < 0 ||
      dup2(printed, STDERR_FILENO) < 0) {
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
  // Without a keyboard the command has no terminal either.
  const std::unique_ptr<CommandTerminal> terminal = console_has_terminal() ? CommandTerminal::open() : nullptr;
  const OrphansComeHere orphans;
  const pid_t pid = fork();
  if (pid < 0) fail_to_start(errno);
  if (pid == 0) {
    become_interpreter(program.c_str(), argv, output.write_end(), report.write_end(),
                       terminal ? terminal->command_side() : -1);
  }

  RunningCommand running(pid, output, terminal.get());
  output.close_write();
  report.close_write();

  // Once the report is closed, the child has its group: no signal can miss it.
  int exec_error = 0;
  std::size_t got = 0;
  while (got < sizeof exec_error) {
    const ssize_t n = read(report.read_end(), reinterpret_cast<char*>(&exec_error) + got, sizeof exec_error - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == sizeof exec_error) {
    running.wait_for_interpreter();
    fail_to_start(exec_error);
  }

  ScreenLineSplitter lines([](std::string_view text, bool line_end) { put_console_text(text, line_end); });
  InterpreterWait waiting(running);
  const KeyboardLent keyboard(terminal.get());
  std::string typed_back;  // what the command wrote to its terminal
  auto show_terminal_output = [&] {
    if (!terminal) return;
    typed_back.clear();
    terminal->read_available(typed_back);
    waiting.show(lines, typed_back);
  };
  char buffer[4096];
  while (!waiting.broken()) {
    const Ready ready = wait_for_output(output.read_end(), terminal.get());
    if (ready.terminal) show_terminal_output();
    if (ready.output) {
      const ssize_t n = read(output.read_end(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      waiting.show(lines, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    waiting.check();
  }
  // The interpreter has closed its output; it may still be ending (or something it
  // started may hold the output open no longer).
  output.close_read();
  while (!waiting.broken() && !running.interpreter_ended()) {
    show_terminal_output();
    waiting.check();
    poll(nullptr, 0, 10);
  }
  if (waiting.broken()) throw BreakRequested{};  // the command has ended as it was
  show_terminal_output();
  lines.finish();
}
