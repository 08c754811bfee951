/*
 * Tests the console in two ways: on a screen held in memory, and in forked children on the real
 * console. The memory tests queue keys, run operations in the same process and read cells, colours
 * and beeps back. The others run a body in a child whose output is a pipe or a pseudo-terminal,
 * then check the text shown, the exit status and the terminal modes. In the pseudo-terminal tests
 * the parent waits for a text before it types a key or sends a signal, so that the child has
 * reached the right step.
 */
#include "common/console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "common/cp737.h"
#include "common/error.h"
#include "common/records.h"
#include "tests/unit/test_support.h"

namespace {

using namespace std::chrono_literals;

// Rows and columns count from 1. The result holds the cells' raw CP737 bytes, so it equals an
// ordinary literal for ASCII text only.
std::string row_text(int row, int from, int count) {
  std::string out;
  for (int c = from; c < from + count; ++c) out += static_cast<char>(memory_screen().char_at(row, c));
  return out;
}

// ---- The memory console -------------------------------------------------------------

class MemoryConsole : public InScratchFolder {
 protected:
  void SetUp() override { use_memory_console(ScreenKind::text); }
};

TEST_F(MemoryConsole, KeysComeAsPollKeyGivesThem) {
  EXPECT_EQ(poll_key(), "");
  // The explicit length keeps the zero bytes; without it the string would end before its first
  // character. The six bytes make four keys: 0 H, +, CR and 0 Q, a zero byte joining the byte
  // after it.
  queue_keys(std::string("\0H+\r\0Q", 6));
  EXPECT_EQ(poll_key(), std::string("\0H", 2));
  EXPECT_EQ(wait_key(), "+");
  EXPECT_EQ(poll_key(), "\r");
  EXPECT_EQ(wait_key(), std::string("\0Q", 2));
  EXPECT_EQ(poll_key(), "");
  // With the queue empty a poll gives an empty string, but a wait throws, so a test that lacks a
  // key fails instead of hanging.
  EXPECT_THROW(wait_key(), NoKeyQueued);
}

TEST_F(MemoryConsole, PauseReturnsAtOnceAndLeavesTheKey) {
  queue_keys("x");
  const auto start = std::chrono::steady_clock::now();
  pause(10s);
  // The bound lies far below the 10 s asked for, yet leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(poll_key(), "x");
}

TEST_F(MemoryConsole, BeepsAreCounted) {
  EXPECT_EQ(beeps_heard(), 0);
  beep();
  beep();
  EXPECT_EQ(beeps_heard(), 2);
  // Choosing a memory console again starts afresh, with the beep count back at zero.
  use_memory_console(ScreenKind::text);
  EXPECT_EQ(beeps_heard(), 0);
}

TEST_F(MemoryConsole, ScreensStartAsTheirProgramsFindThem) {
  use_memory_console(ScreenKind::text);
  EXPECT_EQ(memory_screen().rows(), 25);
  EXPECT_FALSE(memory_screen().written(1, 1)) << "the text screen is not cleared";
  use_memory_console(ScreenKind::graphics);
  EXPECT_EQ(memory_screen().rows(), 30);
  EXPECT_TRUE(memory_screen().written(30, 80));
  // Each graphics cell counts as written from the start. The x put below takes the same colours,
  // 15 on 0, without a call to set_colours().
  EXPECT_EQ(memory_screen().cell(30, 80), (Cell{' ', 15, 0}));
  put_text("x", false);
  EXPECT_EQ(memory_screen().cell(1, 1), (Cell{'x', 15, 0}));
  EXPECT_FALSE(console_has_terminal());
}

TEST_F(MemoryConsole, OperationsCheckTheirRanges) {
  EXPECT_EQ(error_of([] { move_cursor(26, 1); }), "Illegal function call");
  EXPECT_EQ(error_of([] { move_cursor(1, 81); }), "Illegal function call");
  EXPECT_EQ(error_of([] { set_colours(16, 8); }), "Illegal function call");
  EXPECT_EQ(error_of([] { char_at(0, 1); }), "Illegal function call");
  EXPECT_EQ(error_of([] { set_background_register(256, 0, 0); }), "Illegal function call");
  EXPECT_EQ(error_of([] { set_background_register(0, -1, 0); }), "Illegal function call");
  // The last cell of the 25 by 80 screen is still in range, and error_of() gives an empty string
  // when nothing is thrown. The calls above each step just outside a limit.
  EXPECT_EQ(error_of([] { move_cursor(25, 80); }), "");
}

TEST_F(MemoryConsole, CharAtReadsTheScreen) {
  move_cursor(7, 79);
  // Ω takes two bytes in UTF-8 but one in CP737, so it fills column 79 alone and x lands in column
  // 80.
  put_text(to_cp737("Ωx"), false);
  EXPECT_EQ(char_at(7, 79), 0x97);
  EXPECT_EQ(char_at(7, 80), 'x');
}

TEST_F(MemoryConsole, BackgroundRegisterKeepsSixBits) {
  use_memory_console(ScreenKind::graphics, "ELVOR038");
  EXPECT_EQ(memory_background_register(), (BackgroundRegister{0, 0, 0}));
  // 64 + 5 is 69, accepted because it is below 256, and its low six bits are 5. 63 and 32 fit in
  // six bits and stay as they are.
  set_background_register(63, 32, 64 + 5);
  EXPECT_EQ(memory_background_register(), (BackgroundRegister{63, 32, 5}));
}

TEST_F(MemoryConsole, ProgramNames) {
  // An empty `started` means that the name was refused. Only the last part of the path decides:
  // dir.x\prog has no extension and gets .EXE, while prog. has an empty one and is refused, as is
  // prog.exe.bak for its last extension.
  struct Case { const char* given; const char* started; const char* error; };
  const Case cases[] = {
      {"C:\\ROOT\\vintor.exe", "C:\\ROOT\\vintor.exe", ""},
      {"C:\\ROOT\\vintor", "C:\\ROOT\\vintor.EXE", ""},
      {"talvenor", "talvenor.EXE", ""},
      {"TOOL.Com", "TOOL.Com", ""},
      {"dir.x\\prog", "dir.x\\prog.EXE", ""},
      {"a/b.d/prog", "a/b.d/prog.EXE", ""},
      {"C:PROG", "C:PROG.EXE", ""},
      {"readme.txt", "", "Bad file mode"},
      {"run.bat", "", "Bad file mode"},
      {"prog.", "", "Bad file mode"},
      {"prog.exe.bak", "", "Bad file mode"},
  };
  for (const auto& c : cases) {
    std::string started;
    const std::string error = error_of([&] {
      // On the memory console a start is reported by throwing ProgramStarted. It is caught inside
      // the lambda so that error_of() sees only real failures.
      try {
        run_program(c.given);
      } catch (const ProgramStarted& p) {
        started = p.dos_path;
      }
    });
    EXPECT_EQ(error, c.error) << c.given;
    EXPECT_EQ(started, c.started) << c.given;
  }
}

TEST_F(MemoryConsole, ProgramStartClosesEveryChannel) {
  open_file("out.txt", 3, FileMode::writing);
  write_record(3, {"abc"});
  // The channel is left open on purpose: the start itself must get the record into the file and
  // release the channel number.
  EXPECT_THROW(run_program("next.exe"), ProgramStarted);
  EXPECT_NE(read_bytes("out.txt").find("abc"), std::string::npos) << "written before the start";
  EXPECT_EQ(error_of([] { open_file("out.txt", 3, FileMode::appending); }), "")
      << "channel 3 is free again";
  close_file();
}

TEST_F(MemoryConsole, FatalReportOnTheScreen) {
  move_cursor(10, 5);
  put_text("x", false);
  queue_keys("k");
  const int code = run_console_program(ScreenKind::text, "TALVENOR", [] {
    move_cursor(3, 20);
    fail(msg::kFileNotFound);
  });
  EXPECT_EQ(code, 255);
  // CR LF first: the line starts on the row below the cursor.
  const std::string line = fatal_report_text(msg::kFileNotFound, "TALVENOR");
  // Cuts two bytes from each end of the report, leaving the text that stands on the row.
  const std::string message = line.substr(2, line.size() - 4);
  EXPECT_EQ(row_text(4, 1, static_cast<int>(message.size())), message);
  // From row 3 the report goes to row 4 and its line end leads to row 5. The prompt begins with a
  // line end, so it stands on row 6, and its closing one leaves the cursor on row 7.
  EXPECT_EQ(row_text(6, 1, 31), "Hit any key to return to system");
  EXPECT_EQ(memory_screen().cursor_row(), 7);
  EXPECT_EQ(poll_key(), "") << "the prompt took the key";
}

TEST_F(MemoryConsole, FatalReportScrollsThePrintArea) {
  move_cursor(25, 1);
  put_text("status", false);
  move_cursor(1, 1);
  put_text("top", false);
  const int code = run_console_program(ScreenKind::text, "TALVENOR", [] {
    // The report starts on row 24, the last row that scrolls. Three line ends follow there, which
    // lift it to row 21; the prompt, written after two of them, is lifted once, to row 23.
    move_cursor(23, 1);
    fail(msg::kDiskFull);
  });
  EXPECT_EQ(code, 255);
  // Each line end on row 24 scrolls: the report, the prompt's two line ends.
  EXPECT_EQ(row_text(21, 1, 9), "Disk full");
  EXPECT_EQ(row_text(23, 1, 11), "Hit any key");
  EXPECT_EQ(memory_screen().cursor_row(), 24);
  EXPECT_EQ(row_text(25, 1, 6), "status") << "the last row stays";
  EXPECT_NE(row_text(1, 1, 3), "top") << "scrolled away";
}

TEST_F(MemoryConsole, ReportClosesEveryChannel) {
  const int code = run_console_program(ScreenKind::text, "TALVENOR", [] {
    // The body leaves channel 1 open when it fails, so closing it falls to run_console_program().
    open_file("kept.txt", 1, FileMode::writing);
    write_record(1, {"kept"});
    fail(msg::kDiskFull);
  });
  EXPECT_EQ(code, 255);
  EXPECT_NE(read_bytes("kept.txt").find("kept"), std::string::npos);
  EXPECT_EQ(error_of([] { open_file("kept.txt", 1, FileMode::reading); }), "");
  close_file();
}

TEST_F(MemoryConsole, CtrlBreakStopsAfterTheOperation) {
  int statements = 0;
  const int code = run_console_program(ScreenKind::text, "TALVENOR", [&] {
    move_cursor(5, 1);
    put_text("ready", false);
    ++statements;
    press_ctrl_break();
    ++statements;   // not a console operation: the break is not seen yet
    move_cursor(6, 1);  // seen here
    ++statements;
    put_text("after", false);
  });
  EXPECT_EQ(code, 0);
  // The count is 1 before the break and 2 after the statement that does not touch the console. The
  // third increment is not reached, because move_cursor() does not return.
  EXPECT_EQ(statements, 2);
  // The mark directly follows the text on row 5, where the cursor stood, so the move to row 6 has
  // not taken effect. A break ends with code 0, where a fatal report gives 255.
  EXPECT_EQ(row_text(5, 1, 12), "ready*Break*");
  EXPECT_EQ(row_text(6, 1, 31), "Hit any key to return to system");
}

TEST_F(MemoryConsole, CtrlBreakStopsAKeyWait) {
  // A key is ready, so wait_key() could return at once; the pending break must win over it.
  queue_keys("a");
  const int code = run_console_program(ScreenKind::text, "TALVENOR", [&] {
    press_ctrl_break();
    wait_key();
    FAIL() << "the key wait must not return";
  });
  EXPECT_EQ(code, 0);
}

TEST_F(MemoryConsole, NormalEndIsExitCodeZero) {
  EXPECT_EQ(run_console_program(ScreenKind::text, "TALVENOR", [] { put_text("x", true); }), 0);
}

// ---- Real processes: without a terminal, and in a pseudo-terminal ---------------------

struct Outcome {
  std::string output;
  int exit_code = -1;    // when the child exited
  int signal_number = 0; // when a signal ended it
};

// Blocks until the child has ended and reaps it, so it may run only once for a child. Callers read
// the output to its end first, since a child blocked on a full pipe or terminal would not get to
// its exit.
Outcome finish(pid_t pid, std::string output) {
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome outcome;
  outcome.output = std::move(output);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal_number = WTERMSIG(status);
  return outcome;
}

// Runs `body` as a program in a child without a controlling terminal, its standard
// output a pipe.
Outcome run_without_terminal(ScreenKind kind, const char* module, const std::function<void()>& body) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  // The child gets a copy of the process: body sees the variables it captured, but its changes to
  // them do not reach the test.
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(out[0]);
    // Chosen in the child only, so the parent keeps the console it had.
    use_real_console();
    try {
      // _exit() leaves without running the test program's exit handlers or flushing its copied
      // buffers a second time. Code 98 marks an exception that came out of run_console_program().
      _exit(run_console_program(kind, module, body));
    } catch (...) {
      _exit(98);
    }
  }
  // The parent's copy of the write end must go before the loop, or read() would wait forever
  // instead of reporting the end once the child is gone.
  close(out[1]);
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  return finish(pid, output);
}

class WithoutTerminal : public InScratchFolder {};

TEST_F(WithoutTerminal, TextScreenFailsAtItsFirstOutput) {
  struct Case { const char* name; std::function<void()> body; std::string message; };
  const Case cases[] = {
      {"put_text", [] { set_colours(10, 8); move_cursor(2, 2); put_text("x", false); },
       std::string(msg::kDeviceUnavailable)},
      {"clear_screen", [] { clear_screen(); }, std::string(msg::kDeviceUnavailable)},
      {"a failure before any output", [] { set_colours(1, 1); fail(msg::kFileNotFound); },
       std::string(msg::kFileNotFound)},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run_without_terminal(ScreenKind::text, "TALVENOR", c.body);
    EXPECT_EQ(outcome.exit_code, 255) << c.name;
    // The comparison covers the whole output, so a key prompt or any stray screen text would fail
    // it. Setting colours or moving the cursor is no output yet and raises no error.
    EXPECT_EQ(outcome.output, fatal_report_text(c.message, "TALVENOR")) << c.name;
  }
}

TEST_F(WithoutTerminal, GraphicsScreenPrintsLines) {
  const Outcome outcome = run_without_terminal(ScreenKind::graphics, "ELVOR038", [] {
    put_text(console_has_terminal() ? "terminal" : "no terminal", true);
    set_background_register(10, 20, 30);
    move_cursor(10, 10);
    put_text(to_cp737("Αναβάθμιση"), true);
    put_text("part ", false);
    put_text("two", true);
    put_text("", true);
    put_text("left open", false);
    fail(msg::kPathNotFound);
  });
  EXPECT_EQ(outcome.exit_code, 255);
  // Without a terminal, positions and colours leave no trace, and the CP737 bytes come out as
  // UTF-8. An empty text with a line end gives an empty line, and the line left open is ended
  // before the report.
  EXPECT_EQ(outcome.output,
            "no terminal\nΑναβάθμιση\npart two\n\nleft open\n" + fatal_report_text(msg::kPathNotFound, "ELVOR038"));
}

TEST_F(WithoutTerminal, ProgramStartFailures) {
  write_bytes("plain.exe", "#!/bin/sh\necho no\n");  // not executable
  struct Case { const char* name; std::string message; };
  const Case cases[] = {
      {"missing", std::string(msg::kFileNotFound)},
      {"missing.com", std::string(msg::kFileNotFound)},
      {"notes.txt", std::string(msg::kBadFileMode)},
      {"plain.exe", std::string(errno_message(FileAction::start, EACCES))},
  };
  // These starts fail before the process is replaced, so the child can still print its report and
  // exit with 255.
  for (const auto& c : cases) {
    const Outcome outcome =
        run_without_terminal(ScreenKind::graphics, "ELVOR038", [&] { run_program(c.name); });
    EXPECT_EQ(outcome.exit_code, 255) << c.name;
    EXPECT_EQ(outcome.output, fatal_report_text(c.message, "ELVOR038")) << c.name;
  }
}

TEST_F(WithoutTerminal, ProgramStartReplacesTheProcess) {
  // The script shows what survives the start: the name as spelled on disk, the working folder and
  // the environment. Its exit code 7 reaches the parent because the process keeps its pid.
  write_bytes("next.exe", "#!/bin/sh\necho \"started $0 in $(basename \"$PWD\") $MARK\"\nexit 7\n");
  chmod("next.exe", 0755);
  setenv("MARK", "env-kept", 1);
  const Outcome outcome = run_without_terminal(ScreenKind::graphics, "ELVOR038", [] {
    put_text("before", true);
    open_file("open.txt", 2, FileMode::writing);
    write_record(2, {"flushed"});
    run_program("NEXT");  // found without regard to case, .EXE added
  });
  unsetenv("MARK");
  EXPECT_EQ(outcome.exit_code, 7);
  EXPECT_EQ(outcome.output, "before\nstarted next.exe in " + scratch_.path().filename().string() + " env-kept\n");
  EXPECT_NE(read_bytes("open.txt").find("flushed"), std::string::npos);
}

// A child in a pseudo-terminal of 100x30; the test reads what it shows and types keys.
class Pty {
 public:
  explicit Pty(const std::function<int()>& child) {
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 100;
    // forkpty() makes the child the leader of a new session with the pseudo-terminal as its
    // controlling terminal and standard streams. The parent keeps the master end.
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty");
    if (pid_ == 0) {
      use_real_console();
      try {
        _exit(child());
      } catch (...) {
        _exit(98);
      }
    }
    // Makes reads on the master return at once when nothing is there; read_some() does its waiting
    // in poll().
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    // Reached with a live child when a failed ASSERT leaves the test early. After end() the child
    // is already reaped and its pid may belong to another process, so it must not be killed.
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }

  /// Reads until `text` has been shown (after the position of the last wait), or 10 s.
  bool wait_for(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      // Searches all output kept since the last match, so a text split over two reads is found,
      // and waiting twice for the same text needs it shown twice.
      if (auto at = output_.find(text, seen_); at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!read_some(100ms)) return false;
    }
  }
  void type(std::string_view keys) { [[maybe_unused]] auto n = write(master_, keys.data(), keys.size()); }
  pid_t pid() const { return pid_; }
  int master() const { return master_; }

  bool running() {
    int status = 0;
    // With WNOHANG, waitpid() gives 0 for a child that has not ended. One that has ended is reaped
    // by this call, so ask only where the child should still be running.
    return waitpid(pid_, &status, WNOHANG) == 0;
  }

  Outcome end() {
    // Five quiet seconds also count as true, so the loop ends only when the child's side of the
    // terminal is closed. A child still waiting for a key must be given it first.
    while (read_some(5s)) {
    }
    finished_ = true;
    return finish(pid_, output_);
  }
  const std::string& output() const { return output_; }

 private:
  // False at the end of the output (the child has closed the terminal).
  bool read_some(std::chrono::milliseconds timeout) {
    pollfd fd{master_, POLLIN, 0};
    // A timeout is not the end of the output, so it gives true and leaves it to the caller to go
    // on or stop.
    if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    // EAGAIN means nothing to read just now. Other errors count as the end: Linux reports EIO on
    // the master once the last descriptor of the other side is closed.
    if (n <= 0) return n < 0 && errno == EAGAIN;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool finished_ = false;
  std::string output_;
  std::size_t seen_ = 0;
};

// The child's program: runs `body` on the console and checks that the terminal's modes
// are back as they were (exit code 99 if not).
int console_program(ScreenKind kind, const std::function<void()>& body) {
  termios before{};
  tcgetattr(STDIN_FILENO, &before);
  const int code = run_console_program(kind, kind == ScreenKind::text ? "TALVENOR" : "ELVOR038", body);
  termios after{};
  tcgetattr(STDIN_FILENO, &after);
  // The comparison comes after the console has finished, so a mode left changed replaces the
  // program's own exit code with 99.
  if (before.c_lflag != after.c_lflag || before.c_iflag != after.c_iflag ||
      before.c_oflag != after.c_oflag) {
    return 99;
  }
  return code;
}

class InPty : public InScratchFolder {};

TEST_F(InPty, FatalReportWithKeyPrompt) {
  Pty pty([] {
    return console_program(ScreenKind::text, [] {
      move_cursor(5, 1);
      put_text("ready", false);
      // The parent must see the text while the child still sleeps, so that its key arrives ahead
      // of the report.
      present();
      // Keys typed now, before the report, must not answer its prompt.
      std::this_thread::sleep_for(1s);
      fail(msg::kFileNotFound);
    });
  });
  ASSERT_TRUE(pty.wait_for("ready"));
  pty.type("a");
  ASSERT_TRUE(pty.wait_for("File not found in line No line number in module TALVENOR at address "));
  ASSERT_TRUE(pty.wait_for("Hit any key to return to system"));
  // Gives the prompt time to take the early key and end the program, if that key were still
  // waiting.
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(pty.running()) << "the key typed before the prompt was not emptied away";
  pty.type("b");
  const Outcome outcome = pty.end();
  EXPECT_EQ(outcome.exit_code, 255);
  // Neither the prompt's key nor anything else is echoed; the cursor is shown again.
  EXPECT_EQ(outcome.output.find("b", outcome.output.find("Hit any key") + 31), std::string::npos);
  EXPECT_NE(outcome.output.rfind("\x1b[?25h"), std::string::npos);
}

TEST_F(InPty, ReportWithoutPromptWhenStandardOutputIsNotTheTerminal) {
  Pty pty([] {
    const int null = open("/dev/null", O_WRONLY);
    // Only standard output is redirected; standard input is still the pseudo-terminal. The screen
    // text reaches the terminal all the same, and since no key is typed, a prompt would keep the
    // child from ending.
    dup2(null, STDOUT_FILENO);
    return console_program(ScreenKind::text, [] {
      put_text("ready", false);
      fail(msg::kDiskFull);
    });
  });
  const Outcome outcome = pty.end();
  EXPECT_EQ(outcome.exit_code, 255);
  EXPECT_NE(outcome.output.find("ready"), std::string::npos);
  EXPECT_EQ(outcome.output.find("Disk full"), std::string::npos) << "the report went to stdout";
  EXPECT_EQ(outcome.output.find("Hit any key"), std::string::npos);
}

TEST_F(InPty, CtrlBreakInAKeyWait) {
  struct Case { const char* name; bool by_signal; };
  // Both ways must end alike: the byte 03h typed at the terminal, and SIGINT sent to the process.
  for (const Case& c : {Case{"03h typed", false}, Case{"SIGINT", true}}) {
    Pty pty([] {
      return console_program(ScreenKind::text, [] {
        move_cursor(3, 1);
        put_text("ready", false);
        wait_key();
        put_text("AFTER", false);
        present();
      });
    });
    ASSERT_TRUE(pty.wait_for("ready")) << c.name;
    if (c.by_signal) {
      kill(pty.pid(), SIGINT);
    } else {
      pty.type("\x03");
    }
    ASSERT_TRUE(pty.wait_for("*Break*")) << c.name;
    ASSERT_TRUE(pty.wait_for("Hit any key to return to system")) << c.name;
    // Keys typed before the prompt are thrown away, so this pause lets it get ready to take one.
    std::this_thread::sleep_for(400ms);
    pty.type("\x03");  // in the prompt, Ctrl+C is just a key
    const Outcome outcome = pty.end();
    EXPECT_EQ(outcome.exit_code, 0) << c.name;
    EXPECT_EQ(outcome.output.find("AFTER"), std::string::npos) << c.name;
  }
}

TEST_F(InPty, CtrlBreakDuringWork) {
  Pty pty([] {
    return console_program(ScreenKind::text, [] {
      // The loop has no end of its own and waits for no key, so the break must be noticed by the
      // screen operations.
      for (int i = 0;; ++i) {
        move_cursor(23, 67);
        put_text(std::to_string(i), false);
      }
    });
  });
  // This sequence moves the terminal's cursor to row 23, column 67, which shows that the loop is
  // at work.
  ASSERT_TRUE(pty.wait_for("\x1b[23;67H"));
  pty.type("\x03");
  ASSERT_TRUE(pty.wait_for("*Break*"));
  ASSERT_TRUE(pty.wait_for("Hit any key to return to system"));
  std::this_thread::sleep_for(400ms);
  pty.type("x");
  EXPECT_EQ(pty.end().exit_code, 0);
}

TEST_F(InPty, KeysReachTheProgram) {
  Pty pty([] {
    return console_program(ScreenKind::text, [] {
      put_text("ready", false);
      std::string got;
      for (int i = 0; i < 4; ++i) {
        // Each wait must give one whole key, so four rounds suffice for six bytes. The unsigned
        // type keeps the printed codes from going negative.
        for (unsigned char c : wait_key()) got += std::to_string(c) + ",";
      }
      move_cursor(2, 1);
      put_text("got " + got, false);
    });
  });
  ASSERT_TRUE(pty.wait_for("ready"));
  // Up arrives as ESC [ A and becomes 0,72; Page Down arrives as ESC [ 6 ~ and becomes 0,81. The
  // plus sign stays 43, and the Esc sent later is 27.
  pty.type("\x1b[A\x1b[6~+");
  std::this_thread::sleep_for(200ms);
  pty.type("\x1b");  // a lone Esc, after the quiet
  ASSERT_TRUE(pty.wait_for("got 0,72,0,81,43,27,"));
  EXPECT_EQ(pty.end().exit_code, 0);
}

TEST_F(InPty, TerminationRestoresTheTerminal) {
  Pty pty([] {
    return console_program(ScreenKind::text, [] {
      put_text("ready", false);
      wait_key();
    });
  });
  ASSERT_TRUE(pty.wait_for("ready"));
  termios raw{};
  // On Linux, asking the master gives the modes of the terminal the child uses, so the parent can
  // watch them from outside.
  tcgetattr(pty.master(), &raw);
  EXPECT_EQ(raw.c_lflag & ICANON, 0u) << "raw while it runs";
  kill(pty.pid(), SIGTERM);
  ASSERT_TRUE(pty.wait_for("\x1b[?25h"));
  termios after{};
  tcgetattr(pty.master(), &after);
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  // The program must put the terminal back and still die of the signal, so that its parent sees a
  // termination and not an ordinary exit.
  EXPECT_EQ(pty.end().signal_number, SIGTERM);
}

// Suspension needs job control: the program runs in its own process group under a
// small "shell" (the pty's first process), which continues it when the test says so.
TEST_F(InPty, SuspensionRestoresTheTerminalAndRepaints) {
  Pty pty([] {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // Blocked before the fork so that a SIGUSR1 sent before sigwait() stays pending instead of
    // killing the shell. The program inherits the mask and therefore unblocks it first.
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
    const pid_t program = fork();
    if (program == 0) {
      sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
      setpgid(0, 0);
      // The new group is still in the background, where tcsetpgrp() would raise SIGTTOU and stop
      // the program. The signal is ignored for that call only.
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(STDIN_FILENO, getpid());
      signal(SIGTTOU, SIG_DFL);
      _exit(console_program(ScreenKind::text, [] {
        move_cursor(4, 4);
        put_text("content", false);
        wait_key();
      }));
    }
    // Set by parent and child alike, so the group exists whichever of them runs first.
    setpgid(program, program);
    int status = 0;
    for (;;) {
      // WUNTRACED makes waitpid() report a stop as well as an end. Each stop is announced and held
      // until SIGUSR1 arrives; only an end leaves the loop.
      waitpid(program, &status, WUNTRACED);
      if (!WIFSTOPPED(status)) break;
      const char note[] = "[stopped]";
      [[maybe_unused]] auto n = write(STDOUT_FILENO, note, sizeof note - 1);
      int signal_number = 0;
      sigwait(&usr1, &signal_number);
      kill(program, SIGCONT);
    }
    // Code 97 means that a signal ended the program.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 97;
  });
  ASSERT_TRUE(pty.wait_for("content"));
  // The negative number addresses the whole foreground group, as Ctrl+Z at a terminal does. The
  // shell is in another group and keeps running.
  kill(-tcgetpgrp(pty.master()), SIGTSTP);
  ASSERT_TRUE(pty.wait_for("\x1b[?25h")) << "the cursor shown again before stopping";
  ASSERT_TRUE(pty.wait_for("[stopped]"));
  termios stopped{};
  tcgetattr(pty.master(), &stopped);
  EXPECT_NE(stopped.c_lflag & ICANON, 0u) << "cooked while stopped";
  EXPECT_NE(stopped.c_lflag & ECHO, 0u);
  // pid() is the shell here, not the program; the shell answers by sending SIGCONT.
  kill(pty.pid(), SIGUSR1);
  ASSERT_TRUE(pty.wait_for("\x1b[2J")) << "a repaint starts from a blank terminal";
  ASSERT_TRUE(pty.wait_for("content"));
  termios again{};
  tcgetattr(pty.master(), &again);
  EXPECT_EQ(again.c_lflag & ICANON, 0u) << "raw again";
  pty.type("x");
  EXPECT_EQ(pty.end().exit_code, 0);
}

TEST_F(InPty, ProgramStartRestoresTheTerminal) {
  // stty marks a mode that is off with a minus sign. One word per line and grep -x accept only the
  // bare icanon and echo, so both appear only if both are on again.
  write_bytes("next.exe", "#!/bin/sh\nstty -a | tr ' ' '\\n' | grep -x -e icanon -e echo | tr '\\n' ' '\necho \"started $0\"\n");
  chmod("next.exe", 0755);
  Pty pty([] {
    return console_program(ScreenKind::text, [] {
      put_text("before", false);
      run_program("next.exe");
    });
  });
  ASSERT_TRUE(pty.wait_for("before"));
  ASSERT_TRUE(pty.wait_for("icanon echo started next.exe"));
  EXPECT_EQ(pty.end().exit_code, 0);
}

TEST_F(InPty, GraphicsScreenStartsCleared) {
  Pty pty([] {
    return console_program(ScreenKind::graphics, [] {
      put_text(console_has_terminal() ? "hello" : "no terminal", false);
    });
  });
  const Outcome outcome = pty.end();
  EXPECT_EQ(outcome.exit_code, 0);
  // Row 30 is painted too: the whole graphics screen starts in colour 0.
  EXPECT_NE(outcome.output.find("\x1b[30;1H"), std::string::npos);
  EXPECT_NE(outcome.output.find("hello"), std::string::npos);
}

TEST_F(InPty, NonUtf8CharsetIsConverted) {
  Pty pty([] {
    // Set before the console starts, and in the child only, so the test process keeps its locale.
    setenv("LC_ALL", "C", 1);  // ASCII: Greek and box drawing cannot be shown as such
    return console_program(ScreenKind::text, [] {
      put_text(to_cp737("Αβγ│═►") + "ok", false);
    });
  });
  const Outcome outcome = pty.end();
  EXPECT_EQ(outcome.exit_code, 0);
  ASSERT_NE(outcome.output.find("ok"), std::string::npos);
  // A single byte from 0x80 up would mean that UTF-8 or CP737 reached an ASCII terminal.
  for (char c : outcome.output) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << outcome.output;
}

TEST_F(InPty, SmallTerminalShowsANotice) {
  Pty pty([] {
    winsize small{};
    small.ws_row = 20;
    small.ws_col = 60;
    // Shrinks the terminal from 100 by 30 before the console starts, so the program finds it too
    // small from its first output.
    ioctl(STDIN_FILENO, TIOCSWINSZ, &small);
    return console_program(ScreenKind::text, [] {
      put_text("content", false);
      wait_key();
    });
  });
  ASSERT_TRUE(pty.wait_for("80x25"));
  // The text put while the terminal is too small is held back, not lost: it appears after the
  // resize below, without the program putting it again.
  EXPECT_EQ(pty.output().find("content"), std::string::npos);
  winsize big{};
  big.ws_row = 30;
  big.ws_col = 100;
  ioctl(pty.master(), TIOCSWINSZ, &big);  // the kernel sends SIGWINCH
  ASSERT_TRUE(pty.wait_for("content"));
  pty.type("x");
  EXPECT_EQ(pty.end().exit_code, 0);
}

}  // namespace
