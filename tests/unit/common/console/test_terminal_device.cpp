// The console on a real terminal: programs run in a pseudo-terminal, the test reads
// what they send and types keys.

#include "common/console/console.h"
#include "tests/support/console_testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "common/console/console_program.h"
#include "common/console/program_start.h"
#include "common/host/error.h"
#include "common/text/cp737.h"
#include "tests/support/child_process_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// Generous limits: under a loaded machine a child may take long to get going, and a
// test that passes never waits for them.
constexpr auto kShowLimit = 30s;
constexpr auto kEndLimit = 60s;

// A child in a pseudo-terminal of 100x30; the test reads what it shows and types keys.
class Pty {
 public:
  explicit Pty(const std::function<int()>& child) {
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 100;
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
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }

  /// Reads until `text` has been shown (after the position of the last wait).
  bool wait_for(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + kShowLimit;
    for (;;) {
      if (auto at = output_.find(text, seen_); at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!read_some(100ms)) return false;
    }
  }
  /// Reads on until `condition` holds; false when it did not within the limit.
  bool wait_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kShowLimit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      read_some(20ms);
    }
    return true;
  }
  void type(std::string_view keys) { [[maybe_unused]] auto n = write(master_, keys.data(), keys.size()); }
  pid_t pid() const { return pid_; }
  int master() const { return master_; }

  bool running() {
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) == 0;
  }

  /// Reads until the child has closed the terminal; a child still there after the
  /// limit is killed (and the test fails on its outcome).
  Outcome end() { return end_typing({}); }
  /// The same, typing `keys` every quarter of a second meanwhile: a key prompt that is
  /// still in its pause when a key comes lets it go by, and takes a later one.
  Outcome end_typing(std::string_view keys) {
    const auto deadline = std::chrono::steady_clock::now() + kEndLimit;
    auto next_keys = std::chrono::steady_clock::now();
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now > deadline) {
        ADD_FAILURE() << "the program did not end; it showed: " << output_;
        kill(pid_, SIGKILL);
        break;
      }
      if (!keys.empty() && now >= next_keys) {
        type(keys);
        next_keys = now + 250ms;
      }
      if (!read_some(keys.empty() ? 1000ms : 50ms)) break;
    }
    finished_ = true;
    return finish(pid_, output_);
  }
  const std::string& output() const { return output_; }

 private:
  // False at the end of the output (the child has closed the terminal).
  bool read_some(std::chrono::milliseconds timeout) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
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

std::string printable_bytes(std::string_view bytes) {
  std::string out;
  for (char c : bytes) out += c == '\x1b' ? std::string("ESC") : std::string(1, c);
  return out;
}

bool canonical(int fd) {
  termios modes{};
  tcgetattr(fd, &modes);
  return (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) != 0;
}

// The child's program: runs `body` on the console and checks that the terminal's modes
// are back as they were (exit code 99 if not).
int console_program(ScreenKind kind, const std::function<void()>& body) {
  termios before{};
  tcgetattr(STDIN_FILENO, &before);
  const int code = run_console_program(kind, kind == ScreenKind::text ? "TALVENOR" : "ELVOR038", body);
  termios after{};
  tcgetattr(STDIN_FILENO, &after);
  if (before.c_lflag != after.c_lflag || before.c_iflag != after.c_iflag || before.c_oflag != after.c_oflag) {
    return 99;
  }
  return code;
}

class TerminalDevice : public InScratchFolder {};

TEST_F(TerminalDevice, FatalReportWithKeyPrompt) {
  Pty pty([] {
    return console_program(ScreenKind::text, [] {
      move_cursor(5, 1);
      put_text("ready", false);
      present();
      // A key typed before the report must not answer its prompt: the report starts
      // only once the key waits in the keyboard buffer.
      pollfd typed{STDIN_FILENO, POLLIN, 0};
      poll(&typed, 1, 30000);
      fail(msg::kFileNotFound);
    });
  });
  ASSERT_TRUE(pty.wait_for("ready"));
  pty.type("a");
  ASSERT_TRUE(pty.wait_for("File not found in line No line number in module TALVENOR at address "));
  ASSERT_TRUE(pty.wait_for("Hit any key to return to system"));
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(pty.running()) << "the key typed before the prompt was not emptied away";
  const Outcome outcome = pty.end_typing("b");
  EXPECT_EQ(outcome.exit_code, 255);
  // Neither the prompt's key nor anything else is echoed; the cursor is shown again.
  EXPECT_EQ(outcome.output.find("b", outcome.output.find("Hit any key") + 31), std::string::npos);
  EXPECT_NE(outcome.output.rfind("\x1b[?25h"), std::string::npos);
}

// The screen is handed over as the previous program left it: no alternate screen, no
// clearing at start, no keypad mode that would change what the keys send.
TEST_F(TerminalDevice, StartsOnTheScreenAsItStands) {
  Pty pty([] {
    return console_program(ScreenKind::text, [] {
      move_cursor(3, 5);
      put_text("abc", false);
      beep();
      wait_key();
    });
  });
  ASSERT_TRUE(pty.wait_for("\x1b[3;5H"));
  ASSERT_TRUE(pty.wait_for("abc"));
  ASSERT_TRUE(pty.wait_for("\a")) << "the bell";
  pty.type("x");
  const Outcome outcome = pty.end();
  EXPECT_EQ(outcome.exit_code, 0);
  for (std::string_view never :
       {"\x1b[2J", "\x1b[?1049h", "\x1b[?47h", "\x1b[?1047h", "\x1b=", "\x1b[?1h", "\x1b[H\x1b[J", "\x1b[1;1H\x1b[J"}) {
    EXPECT_EQ(outcome.output.find(never), std::string::npos) << printable_bytes(never);
  }
  EXPECT_EQ(outcome.output.find("\x1b[1;1H"), std::string::npos) << "row 1 was never written";
}

// The text screen starts with its cursor where the terminal's stands, learnt from the
// cursor position report; keys typed ahead, before and after the answer, stay keys.
TEST_F(TerminalDevice, StartsAtTheTerminalsCursorWithTheKeysTypedAhead) {
  Pty pty([] {
    return console_program(ScreenKind::text, [] {
      const std::string first = wait_key();
      const std::string second = wait_key();
      put_text("keys " + first + second, false);
      wait_key();
    });
  });
  ASSERT_TRUE(pty.wait_for("\x1b[6n"));
  pty.type("a\x1b[13;5Rb");
  ASSERT_TRUE(pty.wait_for("keys ab"));
  EXPECT_NE(pty.output().find("\x1b[13;5H"), std::string::npos) << printable_bytes(pty.output());
  pty.type("x");
  EXPECT_EQ(pty.end().exit_code, 0);
}

// Keys typed ahead are taken without a frame of the screens they answer, which the next
// one would replace at once: "two" never goes out (a frame may still go out for "one",
// when a frame interval has passed since the last), the last screen always does.
TEST_F(TerminalDevice, KeysTypedAheadTakeNoFrameOfTheirOwn) {
  Pty pty([] {
    return console_program(ScreenKind::text, [] {
      put_text("ready", false);
      for (const char* screen : {"one", "two", "end"}) {
        wait_key();
        move_cursor(2, 1);
        put_text(screen, false);
      }
      wait_key();
    });
  });
  ASSERT_TRUE(pty.wait_for("ready"));
  pty.type("abc");
  ASSERT_TRUE(pty.wait_for("end"));
  EXPECT_EQ(pty.output().find("two"), std::string::npos) << printable_bytes(pty.output());
  pty.type("x");
  EXPECT_EQ(pty.end().exit_code, 0);
}

// A terminal that does not answer: the cursor stays on row 1, column 1, and the program
// goes on after the short wait.
TEST_F(TerminalDevice, WithoutACursorReportStartsOnRowOne) {
  Pty pty([] {
    return console_program(ScreenKind::text, [] {
      put_text("here", false);
      wait_key();
    });
  });
  ASSERT_TRUE(pty.wait_for("here"));
  EXPECT_NE(pty.output().find("\x1b[1;1H"), std::string::npos) << printable_bytes(pty.output());
  pty.type("x");
  EXPECT_EQ(pty.end().exit_code, 0);
}

// The ASCII that `bytes` leave on a terminal's row: cursor moves followed, every other
// sequence skipped (no test here needs more).
std::string shown_on_row(std::string_view bytes, int row, int columns = 100) {
  std::string shown(static_cast<std::size_t>(columns), ' ');
  int at_row = 1, at_column = 1;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
      if (end < bytes.size() && bytes[end] == 'H') {
        const std::string parameters(bytes.substr(i + 2, end - i - 2));
        const auto semicolon = parameters.find(';');
        if (semicolon != std::string::npos) {
          at_row = std::stoi(parameters.substr(0, semicolon));
          at_column = std::stoi(parameters.substr(semicolon + 1));
        }
      }
      i = end;
      continue;
    }
    if (at_row == row && at_column >= 1 && at_column <= columns)
      shown[static_cast<std::size_t>(at_column - 1)] = bytes[i];
    ++at_column;
  }
  return shown;
}

// A count written for every step of the work reaches the terminal some 30 times a
// second, not once per step; and the present before the count is cleared shows its
// last value.
TEST_F(TerminalDevice, RunningCountIsSentAtFrameRate) {
  constexpr int kCount = 300000;
  Pty pty([] {
    return console_program(ScreenKind::text, [] {
      set_colours(10, 8);
      const auto start = std::chrono::steady_clock::now();
      for (int i = 1; i <= kCount; ++i) {
        move_cursor(23, 67);
        put_text(" " + std::to_string(i) + " ", true);
      }
      present();
      const auto elapsed = std::chrono::steady_clock::now() - start;
      move_cursor(1, 1);
      put_text("took " + std::to_string(std::chrono::ceil<std::chrono::milliseconds>(elapsed).count()) + " ms.", false);
    });
  });
  const Outcome outcome = pty.end();
  ASSERT_EQ(outcome.exit_code, 0);
  const auto marker = outcome.output.find("took ");
  ASSERT_NE(marker, std::string::npos);
  const long long milliseconds = std::stoll(outcome.output.substr(marker + 5));
  const std::string_view counting = std::string_view(outcome.output).substr(0, marker);
  EXPECT_EQ(shown_on_row(counting, 23).substr(66, 8), " 300000 ");
  // The first frame blanks beyond the screen (under 1 KB); each frame after it sends
  // at most the counter's eight cells, each with its cursor move and colours.
  const long long frames = milliseconds / 33 + 3;
  EXPECT_LE(static_cast<long long>(counting.size()), 1024 + frames * 100)
      << counting.size() << " bytes in " << milliseconds << " ms";
}

TEST_F(TerminalDevice, ReportWithoutPromptWhenStandardOutputIsNotTheTerminal) {
  Pty pty([] {
    const int null = open("/dev/null", O_WRONLY);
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

TEST_F(TerminalDevice, CtrlBreakInAKeyWait) {
  struct Case {
    const char* name;
    bool by_signal;
  };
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
    const Outcome outcome = pty.end_typing("\x03");  // in the prompt, Ctrl+C is just a key
    EXPECT_EQ(outcome.exit_code, 0) << c.name;
    EXPECT_EQ(outcome.output.find("AFTER"), std::string::npos) << c.name;
  }
}

TEST_F(TerminalDevice, CtrlBreakDuringWork) {
  Pty pty([] {
    return console_program(ScreenKind::text, [] {
      for (int i = 0;; ++i) {
        move_cursor(23, 67);
        put_text(std::to_string(i), false);
      }
    });
  });
  ASSERT_TRUE(pty.wait_for("\x1b[23;67H"));
  pty.type("\x03");
  ASSERT_TRUE(pty.wait_for("*Break*"));
  ASSERT_TRUE(pty.wait_for("Hit any key to return to system"));
  EXPECT_EQ(pty.end_typing("x").exit_code, 0);
}

TEST_F(TerminalDevice, KeysReachTheProgram) {
  Pty pty([] {
    return console_program(ScreenKind::text, [] {
      put_text("ready", false);
      std::string got;
      for (int i = 0; i < 4; ++i) {
        for (unsigned char c : wait_key()) got += std::to_string(c) + ",";
      }
      move_cursor(2, 1);
      put_text("got " + got, false);
    });
  });
  ASSERT_TRUE(pty.wait_for("ready"));
  pty.type("\x1b[A\x1b[6~+");
  std::this_thread::sleep_for(200ms);
  pty.type("\x1b");  // a lone Esc, after the quiet
  ASSERT_TRUE(pty.wait_for("got 0,72,0,81,43,27,"));
  EXPECT_EQ(pty.end().exit_code, 0);
}

TEST_F(TerminalDevice, TerminationRestoresTheTerminal) {
  Pty pty([] {
    return console_program(ScreenKind::text, [] {
      put_text("ready", false);
      wait_key();
    });
  });
  ASSERT_TRUE(pty.wait_for("ready"));
  EXPECT_FALSE(canonical(pty.master())) << "raw while it runs";
  kill(pty.pid(), SIGTERM);
  ASSERT_TRUE(pty.wait_for("\x1b[?25h"));
  // The modes come back right after the cursor is shown.
  EXPECT_TRUE(pty.wait_until([&] { return canonical(pty.master()); }));
  EXPECT_EQ(pty.end().signal_number, SIGTERM);
}

// Faults of the program itself rather than signals sent to it. The handler runs, for a
// stack overflow on a stack of its own, gives the terminal back, and the fault then ends
// the process by its signal (under a sanitizer, the sanitizer's report ends it).
volatile int g_depth_limit = 1 << 30;
int overflow_the_stack(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth >= g_depth_limit) return frame[0];
  return overflow_the_stack(depth + 1) + frame[0];
}

void write_to_a_page_without_access() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}

TEST_F(TerminalDevice, CrashesRestoreTheTerminal) {
  struct Crash {
    const char* name;
    void (*crash)();
    int signal_number;
  };
  const Crash crashes[] = {
      {"stack overflow", [] { overflow_the_stack(0); }, SIGSEGV},
      {"page without access", write_to_a_page_without_access, SIGSEGV},
      {"abort", [] { std::abort(); }, SIGABRT},
  };
  for (const Crash& crash : crashes) {
    SCOPED_TRACE(crash.name);
    Pty pty([&] {
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      return console_program(ScreenKind::text, [&] {
        put_text("ready", false);
        present();
        crash.crash();
      });
    });
    ASSERT_TRUE(pty.wait_for("ready"));
    const Outcome outcome = pty.end();
    EXPECT_TRUE(canonical(pty.master())) << "raw after the crash";
    EXPECT_NE(outcome.output.rfind("\x1b[?25h"), std::string::npos) << printable_bytes(outcome.output);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(outcome.signal_number, crash.signal_number);
#endif
  }
}

// Suspension needs job control: the program runs in its own process group under a
// small "shell" (the pty's first process), which continues it when the test says so.
TEST_F(TerminalDevice, SuspensionRestoresTheTerminalAndRepaints) {
  Pty pty([] {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
    const pid_t program = fork();
    if (program == 0) {
      sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
      setpgid(0, 0);
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(STDIN_FILENO, getpid());
      signal(SIGTTOU, SIG_DFL);
      _exit(console_program(ScreenKind::text, [] {
        move_cursor(4, 4);
        put_text("content", false);
        wait_key();
      }));
    }
    setpgid(program, program);
    int status = 0;
    for (;;) {
      waitpid(program, &status, WUNTRACED);
      if (!WIFSTOPPED(status)) break;
      const char note[] = "[stopped]";
      [[maybe_unused]] auto n = write(STDOUT_FILENO, note, sizeof note - 1);
      int signal_number = 0;
      sigwait(&usr1, &signal_number);
      kill(program, SIGCONT);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 97;
  });
  ASSERT_TRUE(pty.wait_for("content"));
  kill(-tcgetpgrp(pty.master()), SIGTSTP);
  ASSERT_TRUE(pty.wait_for("\x1b[?25h")) << "the cursor shown again before stopping";
  ASSERT_TRUE(pty.wait_for("[stopped]"));
  EXPECT_TRUE(canonical(pty.master())) << "cooked while stopped";
  kill(pty.pid(), SIGUSR1);
  ASSERT_TRUE(pty.wait_for("\x1b[2J")) << "a repaint starts from a blank terminal";
  ASSERT_TRUE(pty.wait_for("content"));
  EXPECT_FALSE(canonical(pty.master())) << "raw again";
  pty.type("x");
  EXPECT_EQ(pty.end().exit_code, 0);
}

// A job-control shell gives the terminal its own modes while a job is stopped and may
// hand it back so; continued, the program sets raw mode again and repaints.
TEST_F(TerminalDevice, ContinuedAfterAStopRawModeAgain) {
  Pty pty([] {
    return console_program(ScreenKind::text, [] {
      move_cursor(4, 4);
      put_text("content", false);
      wait_key();
    });
  });
  ASSERT_TRUE(pty.wait_for("content"));
  termios cooked{};
  tcgetattr(pty.master(), &cooked);
  cooked.c_lflag |= ICANON | ECHO;
  tcsetattr(pty.master(), TCSANOW, &cooked);
  kill(pty.pid(), SIGCONT);
  ASSERT_TRUE(pty.wait_for("content")) << "repainted" << pty.output();
  EXPECT_TRUE(pty.wait_until([&] { return !canonical(pty.master()); })) << "raw again";
  pty.type("x");
  EXPECT_EQ(pty.end().exit_code, 0);
}

TEST_F(TerminalDevice, ProgramStartRestoresTheTerminal) {
  write_bytes("next.exe",
              "#!/bin/sh\nstty -a | tr ' ' '\\n' | grep -x -e icanon -e echo | tr '\\n' ' '\necho \"started $0\"\n");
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

TEST_F(TerminalDevice, GraphicsScreenStartsCleared) {
  Pty pty([] {
    return console_program(ScreenKind::graphics,
                           [] { put_text(console_has_terminal() ? "hello" : "no terminal", false); });
  });
  const Outcome outcome = pty.end();
  EXPECT_EQ(outcome.exit_code, 0);
  // Row 30 is painted too: the whole graphics screen starts in colour 0.
  EXPECT_NE(outcome.output.find("\x1b[30;1H"), std::string::npos);
  EXPECT_NE(outcome.output.find("hello"), std::string::npos);
}

TEST_F(TerminalDevice, NonUtf8CharsetIsConverted) {
  Pty pty([] {
    setenv("LC_ALL", "C", 1);  // ASCII: Greek and box drawing cannot be shown as such
    return console_program(ScreenKind::text, [] { put_text(to_cp737("Αβγ│═►") + "ok", false); });
  });
  const Outcome outcome = pty.end();
  EXPECT_EQ(outcome.exit_code, 0);
  ASSERT_NE(outcome.output.find("ok"), std::string::npos);
  for (char c : outcome.output) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << outcome.output;
}

TEST_F(TerminalDevice, SmallTerminalShowsANotice) {
  Pty pty([] {
    winsize small{};
    small.ws_row = 20;
    small.ws_col = 60;
    ioctl(STDIN_FILENO, TIOCSWINSZ, &small);
    return console_program(ScreenKind::text, [] {
      put_text("content", false);
      wait_key();
    });
  });
  ASSERT_TRUE(pty.wait_for("80x25"));
  EXPECT_EQ(pty.output().find("content"), std::string::npos);
  winsize big{};
  big.ws_row = 30;
  big.ws_col = 100;
  ioctl(pty.master(), TIOCSWINSZ, &big);  // the kernel sends SIGWINCH
  ASSERT_TRUE(pty.wait_for("content"));
  pty.type("x");
  EXPECT_EQ(pty.end().exit_code, 0);
}

// The report that the notice hid follows once the terminal is given back, and only then:
// one that the terminal showed after all, grown in the meantime, does not follow.
TEST_F(TerminalDevice, ReportBehindTheNoticeFollowsUnlessShown) {
  for (const bool grown : {false, true}) {
    SCOPED_TRACE(grown ? "grown before the key" : "small to the end");
    Pty pty([] {
      winsize small{};
      small.ws_row = 24;
      small.ws_col = 80;
      ioctl(STDIN_FILENO, TIOCSWINSZ, &small);
      return console_program(ScreenKind::text, [] { fail(msg::kPathNotFound); });
    });
    ASSERT_TRUE(pty.wait_for("80x25"));
    const std::string report = "Path not found in line No line number in module TALVENOR at address ";
    if (grown) {
      winsize big{};
      big.ws_row = 25;
      big.ws_col = 80;
      ioctl(pty.master(), TIOCSWINSZ, &big);
      ASSERT_TRUE(pty.wait_for(report));
      ASSERT_TRUE(pty.wait_for("Hit any key to return to system"));
    }
    const Outcome outcome = pty.end_typing("x");
    EXPECT_EQ(outcome.exit_code, 255);
    const auto first = outcome.output.find(report);
    ASSERT_NE(first, std::string::npos) << printable_bytes(outcome.output);
    if (grown) {
      // Nothing of it after the terminal was given back (the cursor shown last).
      const auto released = outcome.output.rfind("\x1b[?25h");
      EXPECT_EQ(outcome.output.find(report, released), std::string::npos) << printable_bytes(outcome.output);
    } else {
      // After the modes are back: the notice cleared away, the report as plain text.
      const auto cleared = outcome.output.rfind("\x1b[H\x1b[2J");
      ASSERT_NE(cleared, std::string::npos) << printable_bytes(outcome.output);
      EXPECT_LT(cleared, first);
      EXPECT_EQ(outcome.output.find('\x1b', first), std::string::npos) << printable_bytes(outcome.output);
    }
  }
}

}  // namespace
