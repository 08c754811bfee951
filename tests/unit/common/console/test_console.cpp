/*
 * Checks the console operations in two settings: on a memory console, whose screen, keys, beeps
 * and background register are read back directly, and in a forked child without a terminal, whose
 * piped output and exit status are compared. Failures and breaks are raised inside a body given to
 * run_console_program, which turns them into a report and an exit code. The console is state
 * shared by the whole process, so the memory tests start from a new one, and a case that needs
 * another screen or fresh counts sets it up again.
 */
#include "common/console/console.h"
#include "tests/support/console_testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "common/console/console_program.h"
#include "common/console/program_start.h"
#include "common/host/error.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "common/text/cp737.h"
#include "tests/support/child_process_support.h"
#include "tests/support/record_testing.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// Row and column count from 1, and the result has exactly `count` bytes in code page 737, nothing
// trimmed. An expected text must therefore have the length asked for, trailing blanks included.
std::string row_text(int row, int from, int count) {
  std::string out;
  for (int c = from; c < from + count; ++c) out += static_cast<char>(memory_screen().char_at(row, c));
  return out;
}

// ---- The memory console -------------------------------------------------------------

class MemoryConsole : public InScratchFolder {
 protected:
  // Without a new console here, the keys, beeps, screen or pending break of an earlier test would
  // reach the next one.
  void SetUp() override { use_memory_console(ScreenKind::text); }
};

TEST_F(MemoryConsole, KeysComeAsPollKeyGivesThem) {
  EXPECT_EQ(poll_key(), "");
  // The length is given because the first byte is NUL. The six bytes are four keys: 0 and H, plus,
  // CR, 0 and Q; an extended key comes back as two bytes, whichever of the two calls takes it.
  queue_keys(std::string("\0H+\r\0Q", 6));
  EXPECT_EQ(poll_key(), std::string("\0H", 2));
  EXPECT_EQ(wait_key(), "+");
  EXPECT_EQ(poll_key(), "\r");
  EXPECT_EQ(wait_key(), std::string("\0Q", 2));
  EXPECT_EQ(poll_key(), "");
  EXPECT_THROW(wait_key(), NoKeyQueued);
}

TEST_F(MemoryConsole, PauseReturnsAtOnceAndLeavesTheKey) {
  queue_keys("x");
  const auto start = std::chrono::steady_clock::now();
  pause(10s);
  // The bound is half of the pause asked for: a real wait of 10 s fails, while a slow machine
  // still has plenty of room.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(poll_key(), "x");
}

TEST_F(MemoryConsole, BeepsAreCounted) {
  EXPECT_EQ(beeps_heard(), 0);
  beep();
  beep();
  EXPECT_EQ(beeps_heard(), 2);
  // The count belongs to the device, and this call replaces the device, so the beeps start at 0
  // again.
  use_memory_console(ScreenKind::text);
  EXPECT_EQ(beeps_heard(), 0);
}

TEST_F(MemoryConsole, ScreensStartAsTheirProgramsFindThem) {
  use_memory_console(ScreenKind::text);
  EXPECT_EQ(memory_screen().rows(), 25);
  EXPECT_FALSE(memory_screen().written(1, 1)) << "the text screen is not cleared";
  use_memory_console(ScreenKind::graphics);
  EXPECT_EQ(memory_screen().rows(), 30);
  // The last cell, row 30 and column 80, shows that the graphics screen starts with written cells,
  // unlike the text screen. Text put without a call of set_colours takes the same 15 and 0.
  EXPECT_TRUE(memory_screen().written(30, 80));
  EXPECT_EQ(memory_screen().cell(30, 80), (Cell{' ', 15, 0}));
  put_text("x", false);
  EXPECT_EQ(memory_screen().cell(1, 1), (Cell{'x', 15, 0}));
  EXPECT_FALSE(console_has_terminal());
}

TEST_F(MemoryConsole, OperationsCheckTheirRanges) {
  // Each refused call has a value outside its range: row 26 of 25, column 81 of 80, colour 16, row
  // 0, register values 256 and -1. The last call goes to the far corner, which is still inside and
  // must pass.
  EXPECT_EQ(error_of([] { move_cursor(26, 1); }), "Illegal function call");
  EXPECT_EQ(error_of([] { move_cursor(1, 81); }), "Illegal function call");
  EXPECT_EQ(error_of([] { set_colours(16, 8); }), "Illegal function call");
  EXPECT_EQ(error_of([] { char_at(0, 1); }), "Illegal function call");
  EXPECT_EQ(error_of([] { set_background_register(256, 0, 0); }), "Illegal function call");
  EXPECT_EQ(error_of([] { set_background_register(0, -1, 0); }), "Illegal function call");
  EXPECT_EQ(error_of([] { move_cursor(25, 80); }), "");
}

TEST_F(MemoryConsole, CharAtReadsTheScreen) {
  move_cursor(7, 79);
  // The Greek letter is two bytes in UTF-8 but the single byte 97h after the conversion. It takes
  // one cell, column 79, and so the x still fits into column 80.
  put_text(to_cp737("Ωx"), false);
  EXPECT_EQ(char_at(7, 79), 0x97);
  EXPECT_EQ(char_at(7, 80), 'x');
}

TEST_F(MemoryConsole, BackgroundRegisterKeepsSixBits) {
  use_memory_console(ScreenKind::graphics, "ELVOR038");
  EXPECT_EQ(memory_background_register(), (BackgroundRegister{0, 0, 0}));
  // 64 + 5 is accepted, but only its low six bits are kept, so 69 reads back as 5. The values 63
  // and 32 fit and stay as they are; compare 256, which is refused.
  set_background_register(63, 32, 64 + 5);
  EXPECT_EQ(memory_background_register(), (BackgroundRegister{63, 32, 5}));
}

TEST_F(MemoryConsole, ProgramNames) {
  struct Case {
    const char* given;
    const char* started;
    const char* error;
  };
  // In each case either a started name or an error is expected. Only a dot behind the last
  // separator begins an extension, so dir.x\prog has none and gets .EXE. EXE and COM are taken in
  // either case and kept as written; the empty extension of "prog." is not the same as none and is
  // refused.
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
    // ProgramStarted is no BasicError, so error_of would let it through; the inner handler takes
    // it and keeps the name. When the name is refused, `started` stays empty.
    const std::string error = error_of([&] {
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
  // The test does not close channel 3 itself: the start has to do it, before ProgramStarted is
  // thrown, so that the record is in the file when it is read below.
  EXPECT_THROW(run_program("next.exe"), ProgramStarted);
  EXPECT_NE(read_bytes("out.txt").find("abc"), std::string::npos) << "written before the start";
  EXPECT_EQ(error_of([] { open_file("out.txt", 3, FileMode::appending); }), "") << "channel 3 is free again";
  close_file();
}

TEST_F(MemoryConsole, FatalReportOnTheScreen) {
  move_cursor(10, 5);
  put_text("x", false);
  queue_keys("k");
  // The failure comes with the cursor on row 3. The report's first line end leads to row 4 for the
  // message, its last one to row 5, the prompt's to row 6 for its text, and the line end after
  // that to row 7. The text put on row 10 before the run plays no part.
  const int code = run_console_program(ScreenKind::text, "TALVENOR", [] {
    move_cursor(3, 20);
    fail(msg::kFileNotFound);
  });
  EXPECT_EQ(code, 255);
  // CR LF first: the line starts on the row below the cursor.
  const std::string line = fatal_report_text(msg::kFileNotFound, "TALVENOR");
  // Takes off the two bytes of line end at either side of the report, which leaves the message
  // alone.
  const std::string message = line.substr(2, line.size() - 4);
  EXPECT_EQ(row_text(4, 1, static_cast<int>(message.size())), message);
  EXPECT_EQ(row_text(6, 1, 31), "Hit any key to return to system");
  EXPECT_EQ(memory_screen().cursor_row(), 7);
  EXPECT_EQ(poll_key(), "") << "the prompt took the key";
}

TEST_F(MemoryConsole, FatalReportScrollsThePrintArea) {
  move_cursor(25, 1);
  put_text("status", false);
  move_cursor(1, 1);
  put_text("top", false);
  // From row 23 the first line end reaches row 24 without scrolling, and the message is written
  // there. Three more line ends scroll three times, so the message ends on row 24 - 3 = 21; the
  // prompt is written after two of them and moves up once, to row 23. No key is queued, and the
  // prompt goes on without one.
  const int code = run_console_program(ScreenKind::text, "TALVENOR", [] {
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

// Where the reports stand, from wherever the cursor was: CR LF first for the fatal
// report, "*Break*" right at the cursor; then the prompt's line end and its text.
TEST_F(MemoryConsole, ReportsStartAtTheCursor) {
  struct Case {
    const char* name;
    int row, column;
    std::string text;  // written there first
    bool fatal;        // else Ctrl+Break
    int report_row, report_column, prompt_row, final_row;
  };
  // Ten digits from column 71 fill the row up to column 80, and the cursor still counts as on row
  // 3: a line end leads to row 4, while "*Break*" wraps to row 4, column 1. In the break on row
  // 25, "status" takes columns 1 to 6, the report starts in column 7, and the prompt is written on
  // row 24 and scrolled to 23.
  const Case cases[] = {
      {"mid-screen", 3, 20, "", true, 4, 1, 6, 7},
      {"behind column 80: one row down, not two", 3, 71, "0123456789", true, 4, 1, 6, 7},
      {"on row 24: every line end scrolls", 24, 5, "", true, 21, 1, 23, 24},
      {"on row 25: into the print area", 25, 1, "status", true, 21, 1, 23, 24},
      {"break mid-row", 3, 20, "ab", false, 3, 22, 4, 5},
      {"break behind column 80: wraps", 3, 71, "0123456789", false, 4, 1, 5, 6},
      {"break on row 25", 25, 1, "status", false, 25, 7, 23, 24},
  };
  const std::string line = fatal_report_text(msg::kFileNotFound, "TALVENOR");
  const std::string message = line.substr(2, line.size() - 4);
  for (const auto& c : cases) {
    // Each case needs a new screen, since scrolled reports of the case before could otherwise
    // satisfy the checks. Row 25 is filled first so that the last check can tell whether it moved.
    use_memory_console(ScreenKind::text);
    move_cursor(25, 1);
    put_text("status", false);
    const int code = run_console_program(ScreenKind::text, "TALVENOR", [&] {
      move_cursor(c.row, c.column);
      put_text(c.text, false);
      if (c.fatal) fail(msg::kFileNotFound);
      press_ctrl_break();
      poll_key();  // the operation that notices it
    });
    // A failure ends the program with 255, but a break counts as an ordinary end with 0.
    EXPECT_EQ(code, c.fatal ? 255 : 0) << c.name;
    const std::string report = c.fatal ? message : "*Break*";
    EXPECT_EQ(row_text(c.report_row, c.report_column, static_cast<int>(report.size())), report) << c.name;
    EXPECT_EQ(row_text(c.prompt_row, 1, 31), "Hit any key to return to system") << c.name;
    EXPECT_EQ(memory_screen().cursor_row(), c.final_row) << c.name;
    EXPECT_EQ(memory_screen().cursor_column(), 1) << c.name;
    EXPECT_EQ(row_text(25, 1, 6), "status") << c.name << ": row 25 is never scrolled";
  }
}

TEST_F(MemoryConsole, ReportClosesEveryChannel) {
  // The body leaves channel 1 open on purpose. Closing it is up to the report, and both the record
  // in the file and the second opening of the channel depend on that.
  const int code = run_console_program(ScreenKind::text, "TALVENOR", [] {
    open_file("kept.txt", 1, FileMode::writing);
    write_record(1, {"kept"});
    fail(msg::kDiskFull);
  });
  EXPECT_EQ(code, 255);
  EXPECT_NE(read_bytes("kept.txt").find("kept"), std::string::npos);
  EXPECT_EQ(error_of([] { open_file("kept.txt", 1, FileMode::reading); }), "");
  close_file();
}

// A program's output on the DOS console: what each control byte does to the row.
TEST_F(MemoryConsole, ConsoleTextActsOnTheControlBytes) {
  struct Case {
    const char* what;
    std::string text;
    std::string row;  // row 1, columns 1-16, as shown
    int cursor_column;
    // Left out in the cases without BEL, which thereby also check that nothing beeped.
    int beeps = 0;
  };
  // Two traces: in "abc\b\bX" the cursor goes from column 4 back to 2, X replaces the b and the
  // cursor ends in column 3. In "a\tb\t\tc" the stops are columns 9, 17 and 25, so c lies beyond
  // the 16 columns compared and shows only in the cursor column, 26.
  const Case cases[] = {
      {"CR back to column 1", "abcdef\rXY", "XYcdef          ", 3},
      {"BS one column back", "abc\b\bX", "aXc             ", 3},
      {"BS stops at column 1", "a\b\b\bX", "X               ", 2},
      {"TAB to the next multiple of 8", "a\tb\t\tc", "a       b       ", 26},
      {"TAB on a stop goes a whole stop", "12345678\tx", "12345678        ", 18},
      {"BEL beeps and takes no cell", "a\ab", "ab              ", 3, 1},
      {"other controls are glyphs", std::string("a\x1b\x0c\x00b", 5),
       std::string("a\x1b\x0c\x00b", 5) + std::string(11, ' '), 6},
  };
  for (const Case& c : cases) {
    // Puts the cursor back to row 1, column 1 and the beeps to 0, on which the expected columns
    // and counts rest.
    use_memory_console(ScreenKind::graphics, "ELVOR038");
    put_console_text(c.text, false);
    EXPECT_EQ(row_text(1, 1, 16), c.row) << c.what;
    EXPECT_EQ(memory_screen().cursor_row(), 1) << c.what;
    EXPECT_EQ(memory_screen().cursor_column(), c.cursor_column) << c.what;
    EXPECT_EQ(beeps_heard(), c.beeps) << c.what;
  }
}

TEST_F(MemoryConsole, ConsoleTextLineEndsAndTheLastColumn) {
  use_memory_console(ScreenKind::graphics, "ELVOR038");
  // LF and the line end go to column 1 of the next row, as put_text's line end does.
  put_console_text("one\ntwo", true);
  EXPECT_EQ(row_text(1, 1, 4), "one ");
  EXPECT_EQ(row_text(2, 1, 4), "two ");
  EXPECT_EQ(memory_screen().cursor_row(), 3);
  EXPECT_EQ(memory_screen().cursor_column(), 1);
  // Behind a text that ends in column 80 the cursor is still on its row: CR returns
  // there, BS goes back to column 80, and a tab is a whole stop on the next row.
  const std::string full(80, '-');
  // From here each call goes on where the one before left the cursor. X replaces the first dash of
  // row 3; the next text fills row 4 and Y replaces its last dash, which leaves the cursor behind
  // column 80 again; so the tab gives eight blanks on row 5 and Z stands in column 9.
  put_console_text(full + "\rX", false);
  EXPECT_EQ(row_text(3, 1, 2), "X-");
  put_console_text("\n" + full + "\bY", false);
  EXPECT_EQ(row_text(4, 79, 2), "-Y");
  put_console_text("\tZ", false);
  EXPECT_EQ(row_text(5, 1, 9), "        Z");
  // Scrolling: a line end on the last print row moves the print area up.
  use_memory_console(ScreenKind::graphics, "ELVOR038");
  for (int i = 0; i < 30; ++i) put_console_text("line " + std::to_string(i) + "\n", false);
  EXPECT_EQ(row_text(28, 1, 7), "line 29");
  EXPECT_EQ(row_text(30, 1, 4), "    ");
}

TEST_F(MemoryConsole, CtrlBreakStopsAfterTheOperation) {
  int statements = 0;
  const int code = run_console_program(ScreenKind::text, "TALVENOR", [&] {
    move_cursor(5, 1);
    put_text("ready", false);
    ++statements;
    press_ctrl_break();
    ++statements;       // not a console operation: the break is not seen yet
    move_cursor(6, 1);  // seen here
    ++statements;
    put_text("after", false);
  });
  EXPECT_EQ(code, 0);
  // The first two increments ran and the third did not, so the body was left at the cursor move.
  EXPECT_EQ(statements, 2);
  // The report follows "ready" directly, which shows that the cursor had not gone to row 6 when
  // the break was noticed. Its line end then puts the prompt on row 6.
  EXPECT_EQ(row_text(5, 1, 12), "ready*Break*");
  EXPECT_EQ(row_text(6, 1, 31), "Hit any key to return to system");
}

TEST_F(MemoryConsole, CtrlBreakStopsAKeyWait) {
  // With a key queued the wait could succeed at once, so this test shows that the break is looked
  // at before the key is handed out.
  queue_keys("a");
  const int code = run_console_program(ScreenKind::text, "TALVENOR", [&] {
    press_ctrl_break();
    wait_key();
    FAIL() << "the key wait must not return";
  });
  EXPECT_EQ(code, 0);
}

TEST_F(MemoryConsole, CtrlBreakReachesTheCallerAsBreakRequested) {
  // No run_console_program stands around these calls, so the exception reaches the test itself
  // instead of becoming a report.
  press_ctrl_break();
  EXPECT_THROW(poll_key(), BreakRequested);
  use_memory_console(ScreenKind::text);
  EXPECT_EQ(poll_key(), "") << "a new memory console has no break pending";
}

TEST_F(MemoryConsole, NormalEndIsExitCodeZero) {
  EXPECT_EQ(run_console_program(ScreenKind::text, "TALVENOR", [] { put_text("x", true); }), 0);
}

// ---- Without a terminal: a child process in a session of its own ---------------------

// Runs `body` as a program in a child without a controlling terminal, its standard
// output a pipe.
Outcome run_without_terminal(ScreenKind kind, const char* module, const std::function<void()>& body) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    dup2(out[1], STDOUT_FILENO);
    // Standard input is at its end from the start, so the child cannot take input meant for the
    // test run.
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(out[0]);
    // The fork copied the parent's memory console; it has to go before the run, or the body would
    // write to memory and the pipe would stay empty.
    use_real_console();
    try {
      // The child must leave by _exit: returning would carry on with the parent's tests and remove
      // the scratch folder they share. An exception that gets past the run becomes 98, a code that
      // no test here expects.
      _exit(run_console_program(kind, module, body));
    } catch (...) {
      _exit(98);
    }
  }
  // The parent's copy of the write end must be closed first, since read reports the end only when
  // no process holds it open. Reading up to that end before finish is called also keeps a child
  // with much output from blocking on a full pipe.
  close(out[1]);
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  return finish(pid, output);
}

// The child starts in the parent's scratch folder, so a test can prepare files for it and read
// afterwards what it left.
class WithoutTerminal : public InScratchFolder {};

TEST_F(WithoutTerminal, TextScreenFailsAtItsFirstOutput) {
  struct Case {
    const char* name;
    std::function<void()> body;
    std::string message;
  };
  // Setting colours and moving the cursor pass without a terminal; the first real output is what
  // fails. In the last case the body fails before any output, and its own message is reported, not
  // that of the device.
  const Case cases[] = {
      {"put_text",
       [] {
         set_colours(10, 8);
         move_cursor(2, 2);
         put_text("x", false);
       },
       std::string(msg::kDeviceUnavailable)},
      {"clear_screen", [] { clear_screen(); }, std::string(msg::kDeviceUnavailable)},
      {"a failure before any output",
       [] {
         set_colours(1, 1);
         fail(msg::kFileNotFound);
       },
       std::string(msg::kFileNotFound)},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run_without_terminal(ScreenKind::text, "TALVENOR", c.body);
    EXPECT_EQ(outcome.exit_code, 255) << c.name;
    // The report goes to standard output and is all there is: no prompt for a key and nothing of
    // the body's text.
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
  // Cursor moves and the background register leave no trace in the output, and Greek comes out as
  // UTF-8. Texts join until a line end is asked for, and the line left open is ended before the
  // report begins.
  EXPECT_EQ(outcome.output,
            "no terminal\nΑναβάθμιση\npart two\n\nleft open\n" + fatal_report_text(msg::kPathNotFound, "ELVOR038"));
}

TEST_F(WithoutTerminal, ConsoleTextPassesItsControlsOn) {
  const Outcome outcome = run_without_terminal(ScreenKind::graphics, "ELVOR038", [] {
    // The tab counts from where "x" stands on the screen (column 3), not on the line.
    put_console_text("50%\r60%\a\bx\ty", true);
    fail(msg::kPathNotFound);
  });
  EXPECT_EQ(outcome.exit_code, 255);
  // CR, BEL and BS pass unchanged, but the tab becomes blanks. After "60%" the cursor is in column
  // 4, BS takes it to 3, x fills that column, and five blanks over columns 4 to 8 bring y to the
  // stop at column 9.
  EXPECT_EQ(outcome.output, "50%\r60%\a\bx     y\n" + fatal_report_text(msg::kPathNotFound, "ELVOR038"));
}

TEST_F(WithoutTerminal, ATerminationSignalRunsTheEndingHookOnceFirst) {
  const Outcome outcome = run_without_terminal(ScreenKind::graphics, "ELVOR038", [] {
    on_termination([](int signal_number) {
      const std::string said = "ending with " + std::to_string(signal_number) + "\n";
      // Written straight to the descriptor, so the line is in the pipe before the second signal
      // ends the process.
      [[maybe_unused]] auto written = write(STDOUT_FILENO, said.data(), said.size());
      // A second signal while it runs ends the process at the next operation, without
      // running the hook again.
      raise(SIGTERM);
      put_text("inside", true);
    });
    put_text("before", true);
    raise(SIGTERM);
    put_text("after", true);
  });
  // The child ends by the signal itself, not with an exit code. A single "ending with" line shows
  // that the hook ran once, and neither "inside" nor "after" was printed.
  EXPECT_EQ(outcome.signal_number, SIGTERM);
  EXPECT_EQ(outcome.output, "before\nending with " + std::to_string(SIGTERM) + "\n");
}

TEST_F(WithoutTerminal, ProgramStartFailures) {
  write_bytes("plain.exe", "#!/bin/sh\necho no\n");  // not executable
  struct Case {
    const char* name;
    std::string message;
  };
  // There is no notes.txt either, yet its answer is the bad file mode: the extension is checked
  // before the file is looked for. The file plain.exe exists without permission to execute, which
  // gives the message for EACCES.
  const Case cases[] = {
      {"missing", std::string(msg::kFileNotFound)},
      {"missing.com", std::string(msg::kFileNotFound)},
      {"notes.txt", std::string(msg::kBadFileMode)},
      {"plain.exe", std::string(errno_message(FileAction::start, EACCES))},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run_without_terminal(ScreenKind::graphics, "ELVOR038", [&] { run_program(c.name); });
    EXPECT_EQ(outcome.exit_code, 255) << c.name;
    EXPECT_EQ(outcome.output, fatal_report_text(c.message, "ELVOR038")) << c.name;
  }
}

TEST_F(WithoutTerminal, ProgramStartReplacesTheProcess) {
  // The script prints what it was given: its name, the current folder and an environment variable.
  // Its exit code 7 differs from the 0 and 255 of a console program, so it can be told apart from
  // them.
  write_bytes("next.exe", "#!/bin/sh\necho \"started $0 in $(basename \"$PWD\") $MARK\"\nexit 7\n");
  chmod("next.exe", 0755);
  // Set before the fork, so that the child inherits it and can pass it on to the script.
  setenv("MARK", "env-kept", 1);
  const Outcome outcome = run_without_terminal(ScreenKind::graphics, "ELVOR038", [] {
    put_text("before", true);
    open_file("open.txt", 2, FileMode::writing);
    write_record(2, {"flushed"});
    run_program("NEXT");  // found without regard to case, .EXE added
  });
  unsetenv("MARK");
  EXPECT_EQ(outcome.exit_code, 7);
  // The script's name appears as the file is spelled on disk, not as NEXT was given. The text put
  // before the start comes first, so it was not lost with the old process.
  EXPECT_EQ(outcome.output, "before\nstarted next.exe in " + scratch_.path().filename().string() + " env-kept\n");
  // Replacing a process discards its memory, so the record is in the file only because the channel
  // was closed before the start.
  EXPECT_NE(read_bytes("open.txt").find("flushed"), std::string::npos);
}

}  // namespace
