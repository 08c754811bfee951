/*
 * Runs the whole upgrade through run_upgrade_with and checks what it does and in which order. A
 * Journal supplies the host with its command runner, colour register and clock, and notes each
 * call together with the screen at that moment, so the tests can tell what was visible when a line
 * ran. The upgrade hands over or fails by throwing, and run turns either into an Outcome. The
 * first tests record command lines without carrying them out; the later ones put the built-in
 * interpreter in the host and look at the files afterwards.
 */
#include "upgrade/run.h"

#include <gtest/gtest.h>

#include "common/host/error.h"
#include "common/install/install.h"
#include "common/records/record_channels.h"
#include "tests/unit/upgrade/fake_clock.h"
#include "tests/unit/upgrade/upgrade_fixture.h"
#include "upgrade/replace.h"
#include "upgrade/texts.h"

namespace {

// Comparisons with whole screen rows need these texts converted by to_cp737, while screen_shows
// takes them as they stand. The blank in front belongs to the message.
const char* const kStart = " Αρχή αναβάθμισης";
const char* const kEnd = " Τέλος αναβάθμισης";
// Unquoted on purpose: a rewrite quotes the fields, so comparing with these bytes also reveals one
// that changed no value.
const std::string kParameters = "ekdosi,3.7,release\r\ndiefth,C:\\DOWN\\,archives\r\n";

// What the run did, in order: colours set and command lines, each with the screen as it
// stood at that moment.
struct Journal {
  // The screen is copied at the moment of the call, since later output would change it. A colour
  // is noted as text such as "colour 63,37,37", which lets one list keep colours and command lines
  // in their common order.
  struct Event {
    std::string what;
    std::vector<std::string> screen;
  };
  std::vector<Event> events;
  RecordingRunner recorded;
  FakeClock clock;

  // The host's functions hold a pointer to this Journal and the host points to its clock, so the
  // Journal must stay in place and outlive the host. A test that replaces host.run gets no more
  // command lines in events or recorded, only colours.
  UpgradeHost host(bool fades = true) {
    UpgradeHost host;
    host.run = [this](std::string_view line) {
      recorded.runner()(line);
      events.push_back({std::string(line), screen_rows()});
    };
    host.colour_register = [this](int red, int green, int blue) {
      events.push_back(
          {"colour " + std::to_string(red) + "," + std::to_string(green) + "," + std::to_string(blue), screen_rows()});
    };
    host.clock = &clock;
    host.fades = fades;
    return host;
  }
  std::vector<std::string> whats() const {
    std::vector<std::string> result;
    for (const Event& event : events) result.push_back(event.what);
    return result;
  }
};

struct Outcome {
  std::string error;    // the message of the BasicError that ended the run, or ""
  std::string started;  // the program started in the run's place, or ""
};

// A successful upgrade also leaves by an exception, ProgramStarted, so started is set on success
// and error on failure; both stay empty if the call simply returns. Other exceptions pass through
// and fail the test. Channels that a failure left open are closed here, before the caller reads or
// removes files.
Outcome run(const UpgradeHost& host) {
  Outcome outcome;
  try {
    run_upgrade_with(host);
  } catch (const BasicError& e) {
    outcome.error = e.message();
  } catch (const ProgramStarted& started) {
    outcome.started = started.dos_path;
  }
  close_all_channels_quietly();
  return outcome;
}

// For each name both copies come before both deletions. Four names give 16 lines, the number that
// the counts in the tests below build on.
std::vector<std::string> replacement_lines() {
  std::vector<std::string> lines;
  for (const std::string_view name : kProgramList) {
    const std::string file = "C:\\SUITE\\_tmp\\" + std::string(name);
    lines.insert(lines.end(), {"copy " + file + ".exe C:\\SUITE", "copy " + file + ".obj C:\\SUITE",
                               "del " + file + ".exe", "del " + file + ".obj"});
  }
  return lines;
}

// With the start position 0, rfind can match only at the beginning, so this is a test for the
// prefix.
bool is_colour(const std::string& what) { return what.rfind("colour ", 0) == 0; }

TEST(UpgradeMessages, AreTheirCodePage737Bytes) {
  // Byte for byte, so that a Latin letter that looks Greek cannot pass for one.
  struct Case {
    std::string message;
    std::string bytes;
  };
  const Case cases[] = {
      {start_message(), "\x20\x80\xa8\xae\xe3\x20\x98\xa4\x98\x99\xe1\x9f\xa3\xa0\xa9\x9e\xaa"},
      {end_message(), "\x20\x92\xe2\xa2\xa6\xaa\x20\x98\xa4\x98\x99\xe1\x9f\xa3\xa0\xa9\x9e\xaa"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message, c.bytes);
  // One byte for each character: a blank, four letters, a blank and eleven letters make 17. The
  // first word of the end message has five letters, which makes 18.
  EXPECT_EQ(start_message().size(), 17u);
  EXPECT_EQ(end_message().size(), 18u);
}

class RunUpgrade : public UpgradeTest {
 protected:
  // Prepares an upgrade that succeeds: the root in path.dat, looked for in the current folder, the
  // release 3.8 and the parameters. It brings no program files. Tests with several cases call it
  // again after clearing the root, so it must stay fit to run more than once in a test.
  void SetUp() override {
    UpgradeTest::SetUp();
    write_bytes("path.dat", "\"C:\\SUITE\\\"\r\n");
    write_bytes(temporary() / "elvorthm.tmp", "\"3.8\"\r\n");
    write_bytes(data() / "parambas.dat", kParameters);
  }
};

TEST_F(RunUpgrade, FadesInAnnouncesReplacesUpdatesAnnouncesFadesOutAndHandsOver) {
  Journal journal;
  const Outcome outcome = run(journal.host());
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.started, "C:\\SUITE\\dulmenir.exe");

  std::vector<std::string> lines = replacement_lines();
  lines.push_back("del C:\\DOWN\\???.zip");
  lines.push_back("del elvor*.*");
  EXPECT_EQ(journal.recorded.lines, lines);

  const auto& events = journal.events;
  // By position: 0 to 31 fade in, 32 to 48 are the 16 replacement lines and the deletion of the
  // archives, 49 to 80 fade out, and 81 deletes "elvor*.*". A step added to the upgrade moves the
  // indexes below.
  ASSERT_EQ(events.size(), 32u + 17u + 32u + 1u);
  const std::vector<std::string> blank(30, "");
  for (std::size_t i = 0; i < 32; ++i) {
    EXPECT_TRUE(is_colour(events[i].what)) << i;
    EXPECT_EQ(events[i].screen, blank) << "nothing is shown before the fade-in ends";
  }
  EXPECT_EQ(events[0].what, "colour 1,0,0");
  EXPECT_EQ(events[31].what, "colour 63,37,37");

  std::vector<std::string> announced = blank;
  // Rows count from 0, so the start message stands on the second row and, further down, the end
  // message on the fourth. The other rows must stay empty while the command lines run.
  announced[1] = to_cp737(kStart);
  for (std::size_t i = 32; i < 49; ++i) {
    EXPECT_FALSE(is_colour(events[i].what)) << i;
    EXPECT_EQ(events[i].screen, announced) << events[i].what;
  }

  // The end message is already up at the first step of the fade-out, so it comes after the
  // parameters are updated and the archives deleted.
  announced[3] = to_cp737(kEnd);
  for (std::size_t i = 49; i < 81; ++i) {
    EXPECT_TRUE(is_colour(events[i].what)) << i;
    EXPECT_EQ(events[i].screen, announced) << i;
  }
  EXPECT_EQ(events[49].what, "colour 62,37,37");
  EXPECT_EQ(events[80].what, "colour 0,0,0");
  // The last deletion follows the fade-out, and the text is still in place then: the fade changes
  // colours and clears nothing.
  EXPECT_EQ(events[81].screen, announced);

  EXPECT_EQ(read_bytes(data() / "parambas.dat"),
            "\"ekdosi\",\"3.8\",\"release\"\r\n\"diefth\",\"C:\\DOWN\\\",\"archives\"\r\n");
}

TEST_F(RunUpgrade, WithoutATerminalDoesTheSameWorkWithoutFading) {
  Journal journal;
  const Outcome outcome = run(journal.host(false));
  EXPECT_EQ(outcome.started, "C:\\SUITE\\dulmenir.exe");
  for (const auto& what : journal.whats()) EXPECT_FALSE(is_colour(what)) << what;
  // The 16 replacement lines and the two deletions, as many as with fading.
  EXPECT_EQ(journal.recorded.lines.size(), 18u);
  const std::vector<std::string> rows = screen_rows();
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1], to_cp737(kStart));
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3], to_cp737(kEnd));
}

TEST_F(RunUpgrade, AFailureEndsTheRunWhereItHappens) {
  struct Case {
    const char* what;
    // Breaks one thing in the installation that SetUp has just prepared. It receives the fixture
    // to reach its folders.
    std::function<void(RunUpgrade&)> spoil;
    std::string_view error;
    std::size_t lines_run;  // command lines that ran before the failure
    // False where the failure comes after the release has been recorded.
    bool parameters_untouched;
  };
  // The count of lines tells how far the run came: 0 stops before the first program, 8 after two
  // names, 16 after the list and before the archives. The row with 15 lacks just the "del" line of
  // talvenor.exe.
  const Case cases[] = {
      {"no path.dat", [](RunUpgrade&) { fs::remove("path.dat"); }, msg::kFileNotFound, 0, true},
      {"an empty path.dat", [](RunUpgrade&) { write_bytes("path.dat", ""); }, msg::kInputPastEnd, 0, true},
      {"path.dat of blanks", [](RunUpgrade&) { write_bytes("path.dat", "   \x1a\"C:\\\""); }, msg::kInputPastEnd, 0,
       true},
      {"an empty root", [](RunUpgrade&) { write_bytes("path.dat", "\"\"\r\n"); }, msg::kIllegalFunctionCall, 0, true},
      // 52 bytes: the two names of six letters pass, "talvenor" is two bytes too long.
      {"a root too long", [](RunUpgrade&) { write_bytes("path.dat", "C:\\" + std::string(48, 'S') + "\\\r\n"); },
       msg::kIllegalFunctionCall, 8, true},
      {"no temporary folder", [](RunUpgrade& t) { fs::remove_all(t.temporary()); }, msg::kPathNotFound, 16, true},
      {"no release file", [](RunUpgrade& t) { fs::remove(t.temporary() / "elvorthm.tmp"); }, msg::kFileNotFound, 16,
       true},
      {"an empty release file", [](RunUpgrade& t) { write_bytes(t.temporary() / "elvorthm.tmp", ""); },
       msg::kInputPastEnd, 16, true},
      {"no data folder", [](RunUpgrade& t) { fs::remove_all(t.data()); }, msg::kPathNotFound, 16, true},
      {"no parameter file", [](RunUpgrade& t) { fs::remove(t.data() / "parambas.dat"); }, msg::kFileNotFound, 16, true},
      {"a short last record",
       [](RunUpgrade& t) { write_bytes(t.data() / "parambas.dat", kParameters + "lumora,1\r\n"); }, msg::kInputPastEnd,
       16, true},
      // The recording runner copies nothing: a release file stays in the temporary folder,
      // its "del" line is left out, and the release is not recorded.
      {"a program file the root did not take",
       [](RunUpgrade& t) { write_bytes(t.temporary() / "talvenor.exe", "new talvenor"); }, msg::kAccessError, 15, true},
      {"a diefth too long",
       [](RunUpgrade& t) {
         // The folder has 3 + 120 + 1 = 124 bytes, which makes a "del" line of 135 where 124 is
         // the longest that passes. By then the release is set, so the parameter file has changed
         // although the run fails.
         write_bytes(t.data() / "parambas.dat", "ekdosi,3.7,\r\ndiefth,C:\\" + std::string(120, 'D') + "\\,\r\n");
       },
       msg::kIllegalFunctionCall, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_folder());
    fs::create_directories(temporary());
    fs::create_directories(data());
    // Puts back path.dat, the release file and the parameters that the previous case spoiled.
    SetUp();
    c.spoil(*this);
    // Taken after the spoiling, because some cases change or remove the parameter file; bytes read
    // earlier would be the wrong ones to compare with.
    const bool had_parameters = fs::exists(data() / "parambas.dat");
    const std::string parameters = had_parameters ? read_bytes(data() / "parambas.dat") : "";

    Journal journal;
    const Outcome outcome = run(journal.host());
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.started, "");
    EXPECT_EQ(journal.recorded.lines.size(), c.lines_run);
    // The rose background stays behind the report; the end message never comes.
    ASSERT_FALSE(journal.events.empty());
    // With no command line run, the last event is the final step of the fade-in: the failure came
    // after it, and no fade-out followed. Otherwise nothing may follow the last command line.
    EXPECT_EQ(journal.whats().back(), c.lines_run ? journal.recorded.lines.back() : "colour 63,37,37");
    EXPECT_TRUE(screen_shows(kStart));
    EXPECT_FALSE(screen_shows(kEnd));
    if (had_parameters && c.parameters_untouched) {
      EXPECT_EQ(read_bytes(data() / "parambas.dat"), parameters);
    }
  }
}

// ---- The whole upgrade through the built-in interpreter --------------------------------

TEST_F(RunUpgrade, BringsInARelease) {
  // The folder that the "diefth" record names as C:\DOWN\, here in lower case, so the upgrade must
  // find it whatever its case.
  const fs::path down = scratch_.path() / "c" / "down";
  fs::create_directories(down);
  for (const char* name : {"a.zip", "ABC.ZIP", "abcd.zip", "notes.txt"}) write_bytes(down / name, name);
  // The release lacks vintor and the object file of talvenor.
  for (const char* name : {"varn01.exe", "varn01.obj", "talvenor.exe", "ostralin.exe", "ostralin.obj"}) {
    write_bytes(temporary() / name, std::string("new ") + name);
  }
  // TALVENOR.EXE is in capitals while the release brings it in lower case: the copy must replace
  // this file and not add a second one. The vintor files have no counterpart in the release and
  // must keep their old bytes.
  for (const char* name : {"vintor.exe", "vintor.obj", "TALVENOR.EXE", "talvenor.obj", "elvor.ini"}) {
    write_bytes(root_folder() / name, std::string("old ") + name);
  }
  // These lie in the current folder. The mask "elvor*.*" must take the name without an extension
  // and the one in lower case, and leave other.txt.
  write_bytes("ELVOR038", "the upgrade program");
  write_bytes("elvor038.txt", "its notes");
  write_bytes("other.txt", "stays");

  Journal journal;
  UpgradeHost host = journal.host();
  // From here on copies and deletions really happen, so this test judges by files and no longer by
  // recorded lines.
  host.run = console_command_runner();
  const Outcome outcome = run(host);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.started, "C:\\SUITE\\dulmenir.exe");

  // clang-format off
  const std::pair<const char*, const char*> installed[] = {
      {"varn01.exe", "new varn01.exe"}, {"varn01.obj", "new varn01.obj"},
      {"vintor.exe", "old vintor.exe"}, {"vintor.obj", "old vintor.obj"},
      {"TALVENOR.EXE", "new talvenor.exe"}, {"talvenor.obj", "old talvenor.obj"},
      {"ostralin.exe", "new ostralin.exe"}, {"ostralin.obj", "new ostralin.obj"},
      {"elvor.ini", "old elvor.ini"},  // "del elvor*.*" works in the current folder only
  };
  // clang-format on
  for (const auto& [name, bytes] : installed) {
    ASSERT_TRUE(fs::exists(root_folder() / name)) << name;
    EXPECT_EQ(read_bytes(root_folder() / name), bytes) << name;
  }
  // Also covers the names that the release did not bring, for which no file may appear.
  for (const std::string_view name : kProgramList) {
    for (const char* extension : {".exe", ".obj"}) {
      EXPECT_FALSE(fs::exists(temporary() / (std::string(name) + extension))) << name << extension;
    }
  }
  EXPECT_TRUE(fs::exists(temporary() / "elvorthm.tmp"));
  EXPECT_FALSE(fs::exists(temporary() / "parambas.tmp"));
  EXPECT_EQ(read_bytes(data() / "parambas.dat"),
            "\"ekdosi\",\"3.8\",\"release\"\r\n\"diefth\",\"C:\\DOWN\\\",\"archives\"\r\n");
  EXPECT_FALSE(fs::exists(down / "a.zip"));
  EXPECT_FALSE(fs::exists(down / "ABC.ZIP"));
  EXPECT_TRUE(fs::exists(down / "abcd.zip"));
  EXPECT_TRUE(fs::exists(down / "notes.txt"));
  EXPECT_FALSE(fs::exists("ELVOR038"));
  EXPECT_FALSE(fs::exists("elvor038.txt"));
  EXPECT_TRUE(fs::exists("other.txt"));
  EXPECT_TRUE(fs::exists("path.dat"));

  EXPECT_TRUE(screen_shows(kStart));
  EXPECT_TRUE(screen_shows(kEnd));
  // A file that the release lacks is not a failed copy, so no message about it may show.
  EXPECT_FALSE(screen_shows("μένει στο _tmp"));
}

// A release is recorded only when every file it brings is installed. Whatever kept a file
// out of the root, the run ends with the report before the parameter file: the release
// stays unrecorded, its archives stay, and so does this program, for the next attempt.
TEST_F(RunUpgrade, AReleaseNotInstalledWholeIsNotRecorded) {
  struct Case {
    const char* what;
    std::function<void(RunUpgrade&)> spoil;
  };
  // The three cases hit talvenor.exe, the third name on the list, so there are programs both
  // before and after the one refused.
  const Case cases[] = {
      {"a read-only program in the root",
       [](RunUpgrade& t) { fs::permissions(t.root_folder() / "talvenor.exe", fs::perms(0444)); }},
      {"a folder where the program goes",
       [](RunUpgrade& t) {
         // The file must go first: create_directory makes no folder where a file of that name
         // exists. The link below needs its name free for the same reason.
         fs::remove(t.root_folder() / "talvenor.exe");
         fs::create_directory(t.root_folder() / "talvenor.exe");
       }},
      {"a release file that is a link out of the installation",
       [](RunUpgrade& t) {
         fs::remove(t.temporary() / "talvenor.exe");
         fs::create_symlink("/etc/passwd", t.temporary() / "talvenor.exe");
       }},
  };
  const fs::path down = scratch_.path() / "c" / "down";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_folder());
    fs::remove_all(down);
    fs::create_directories(temporary());
    fs::create_directories(data());
    fs::create_directories(down);
    SetUp();
    for (const char* name : {"a.zip", "abc.zip"}) write_bytes(down / name, name);
    for (const std::string_view name : kProgramList) {
      write_bytes(temporary() / (std::string(name) + ".exe"), "new " + std::string(name));
      write_bytes(root_folder() / (std::string(name) + ".exe"), "old " + std::string(name));
    }
    write_bytes("ELVOR038", "the upgrade program");
    // Comes after the files are written, since it changes or replaces one of them.
    c.spoil(*this);

    Journal journal;
    UpgradeHost host = journal.host();
    host.run = console_command_runner();
    const Outcome outcome = run(host);
    EXPECT_EQ(outcome.error, msg::kAccessError);
    EXPECT_EQ(outcome.started, "");

    // The bytes are still unquoted, so the file was not even rewritten with its old release.
    EXPECT_EQ(read_bytes(data() / "parambas.dat"), kParameters);
    EXPECT_TRUE(fs::exists(down / "a.zip"));
    EXPECT_TRUE(fs::exists(down / "abc.zip"));
    EXPECT_TRUE(fs::exists("ELVOR038"));
    // The other programs came in; the one refused keeps its release file in _tmp.
    for (const char* name : {"varn01", "vintor", "ostralin"}) {
      // ostralin comes after talvenor on the list, so a refused program does not stop the
      // replacement of the rest; the error follows once the list is done.
      EXPECT_EQ(read_bytes(root_folder() / (std::string(name) + ".exe")), "new " + std::string(name)) << name;
      EXPECT_FALSE(fs::exists(temporary() / (std::string(name) + ".exe"))) << name;
    }
    // is_regular_file follows a link, while is_symlink looks at the link itself, so the release
    // file is found in the case that made it a link as well as in the other two.
    EXPECT_TRUE(fs::is_symlink(temporary() / "talvenor.exe") || fs::is_regular_file(temporary() / "talvenor.exe"));
    EXPECT_TRUE(screen_shows(" talvenor.exe μένει στο _tmp: η αντιγραφή στη ρίζα απέτυχε"));
    EXPECT_TRUE(screen_shows(" Η αναβάθμιση δεν ολοκληρώθηκε: η έκδοση δεν καταχωρήθηκε"));
    EXPECT_FALSE(screen_shows(kEnd));
    fs::permissions(root_folder(), fs::perms::all);
  }
}

}  // namespace
