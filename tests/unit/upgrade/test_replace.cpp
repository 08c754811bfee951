#include "upgrade/replace.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "common/host/error.h"
#include "tests/unit/upgrade/upgrade_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class ReplaceProgram : public UpgradeTest {};

TEST_F(ReplaceProgram, RunsTheFourLinesOfANameInOrder) {
  struct Case {
    std::string root;
    std::string_view name;
    Lines lines;
  };
  const Case cases[] = {
      {"C:\\ROOT\\",
       "varn01",
       {"copy C:\\ROOT\\_tmp\\varn01.exe C:\\ROOT", "copy C:\\ROOT\\_tmp\\varn01.obj C:\\ROOT",
        "del C:\\ROOT\\_tmp\\varn01.exe", "del C:\\ROOT\\_tmp\\varn01.obj"}},
      // The root of a drive: the target is the drive's current folder, "C:".
      {"C:\\",
       "talvenor",
       {"copy C:\\_tmp\\talvenor.exe C:", "copy C:\\_tmp\\talvenor.obj C:", "del C:\\_tmp\\talvenor.exe",
        "del C:\\_tmp\\talvenor.obj"}},
      {"suite\\",
       "vintor",
       {"copy suite\\_tmp\\vintor.exe suite", "copy suite\\_tmp\\vintor.obj suite", "del suite\\_tmp\\vintor.exe",
        "del suite\\_tmp\\vintor.obj"}},
      // A root without its backslash is joined as it stands and loses its last letter.
      {"C:\\ROOT",
       "ostralin",
       {"copy C:\\ROOT_tmp\\ostralin.exe C:\\ROO", "copy C:\\ROOT_tmp\\ostralin.obj C:\\ROO",
        "del C:\\ROOT_tmp\\ostralin.exe", "del C:\\ROOT_tmp\\ostralin.obj"}},
      // Bytes that DOS names may hold, Greek letters among them, are no command syntax.
      {to_cp737("C:\\ΕΡΓΑ\\"),
       "vintor",
       {to_cp737("copy C:\\ΕΡΓΑ\\_tmp\\vintor.exe C:\\ΕΡΓΑ"), to_cp737("copy C:\\ΕΡΓΑ\\_tmp\\vintor.obj C:\\ΕΡΓΑ"),
        to_cp737("del C:\\ΕΡΓΑ\\_tmp\\vintor.exe"), to_cp737("del C:\\ΕΡΓΑ\\_tmp\\vintor.obj")}},
      // A host root that holds a blank: each path is quoted, so that it stays one word.
      {"/srv/my suite/",
       "talvenor",
       {"copy \"/srv/my suite/_tmp\\talvenor.exe\" \"/srv/my suite\"",
        "copy \"/srv/my suite/_tmp\\talvenor.obj\" \"/srv/my suite\"", "del \"/srv/my suite/_tmp\\talvenor.exe\"",
        "del \"/srv/my suite/_tmp\\talvenor.obj\""}},
      {"..\\A&B%1~\\",
       "vintor",
       {"copy ..\\A&B%1~\\_tmp\\vintor.exe ..\\A&B%1~", "copy ..\\A&B%1~\\_tmp\\vintor.obj ..\\A&B%1~",
        "del ..\\A&B%1~\\_tmp\\vintor.exe", "del ..\\A&B%1~\\_tmp\\vintor.obj"}},
  };
  for (const Case& c : cases) {
    RecordingRunner recorded;
    EXPECT_TRUE(replace_program(form_folders(c.root), c.name, recorded.runner())) << c.root;
    EXPECT_EQ(recorded.lines, c.lines) << c.root << " " << c.name;
  }
}

TEST_F(ReplaceProgram, HandlesTheFourProgramsOfTheListInTheirOrder) {
  RecordingRunner recorded;
  for (const std::string_view name : kProgramList) {
    EXPECT_TRUE(replace_program(installation(), name, recorded.runner())) << name;
  }
  Lines expected;
  for (const char* name : {"varn01", "vintor", "talvenor", "ostralin"}) {
    const std::string file = std::string("C:\\SUITE\\_tmp\\") + name;
    expected.insert(expected.end(), {"copy " + file + ".exe C:\\SUITE", "copy " + file + ".obj C:\\SUITE",
                                     "del " + file + ".exe", "del " + file + ".obj"});
  }
  EXPECT_EQ(recorded.lines, expected);
}

TEST_F(ReplaceProgram, StopsBeforeAnyLineForARootThatNamesNoFolder) {
  struct Case {
    std::string root;
    std::string_view error;
  };
  const Case cases[] = {
      {"", msg::kIllegalFunctionCall},  // no copy target: a length of minus one
      {"C:\\SU|TE\\", msg::kBadFileName},  {"C:\\SUITE\\>x\\", msg::kBadFileName},
      {"C:\\SU\"TE\\", msg::kBadFileName}, {"C:\\SUITE\r\n\\", msg::kBadFileName},
  };
  for (const Case& c : cases) {
    RecordingRunner recorded;
    EXPECT_EQ(error_of([&] { static_cast<void>(replace_program(form_folders(c.root), "varn01", recorded.runner())); }),
              c.error)
        << c.root;
    EXPECT_TRUE(recorded.lines.empty()) << c.root;
  }
}

TEST_F(ReplaceProgram, ALongRootStopsAtTheFirstLineTooLong) {
  // A copy line holds 2L + n + 14 bytes: a root of 52 bytes takes the names of six
  // letters (124 bytes) and stops at "talvenor" (126).
  struct Case {
    std::size_t root_length;
    std::size_t lines_run;
    std::string_view error;
  };
  const Case cases[] = {{51, 16, ""}, {52, 8, msg::kIllegalFunctionCall}, {60, 0, msg::kIllegalFunctionCall}};
  for (const Case& c : cases) {
    const std::string root = "C:\\" + std::string(c.root_length - 4, 'A') + "\\";
    ASSERT_EQ(root.size(), c.root_length);
    RecordingRunner recorded;
    const std::string error = error_of([&] {
      for (const std::string_view name : kProgramList) {
        static_cast<void>(replace_program(form_folders(root), name, recorded.runner()));
      }
    });
    EXPECT_EQ(error, c.error) << c.root_length;
    EXPECT_EQ(recorded.lines.size(), c.lines_run) << c.root_length;
    for (const std::string& line : recorded.lines) EXPECT_LE(line.size(), 124u);
  }
}

// ---- A release file leaves the temporary folder only when the root holds it -----------

enum class Copy { copies, fails, writes_half };

// An interpreter of the two lines on the host, whose copy of a file does what the test
// says: the copy of a release file into the root can be made to fail.
struct FileRunner {
  std::map<std::string, Copy> outcomes;  // by the source's file name as written
  std::vector<std::string> lines;

  CommandRunner runner() {
    return [this](std::string_view line) {
      lines.emplace_back(line);
      std::istringstream words{std::string(line)};
      std::string command, first, second;
      words >> command >> first >> second;
      std::error_code ignored;
      if (command == "del") {
        fs::remove(resolve_name(first).path, ignored);
        return;
      }
      const std::string source = resolve_name(first).path;
      if (!fs::is_regular_file(source)) return;
      const std::string file_name = first.substr(first.find_last_of('\\') + 1);
      const std::string target = resolve_name(second + "\\" + file_name).path;
      const auto outcome = outcomes.count(file_name) ? outcomes.at(file_name) : Copy::copies;
      if (outcome == Copy::copies) {
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ignored);
      } else if (outcome == Copy::writes_half) {
        const std::string bytes = read_bytes(source);
        write_bytes(target, bytes.substr(0, bytes.size() / 2));
      }
    };
  }
};

const std::string kNewBytes = std::string("MZ new release of the program\x1a\x00\xff", 32);
const std::string kOldBytes = "MZ the installed program";
const char* const kKept = " talvenor.exe μένει στο _tmp: η αντιγραφή στη ρίζα απέτυχε";

TEST_F(ReplaceProgram, KeepsAReleaseFileThatTheRootDoesNotHold) {
  struct Case {
    const char* what;
    const char* release_name;  // the release file in the temporary folder, or none
    const char* root_name;     // the program's file in the root before, or none
    std::string root_bytes;
    Copy copy;
    bool deleted;       // whether the "del" line of talvenor.exe ran
    std::string after;  // the root's talvenor.exe afterwards
  };
  const Case cases[] = {
      {"copied over the old file", "talvenor.exe", "talvenor.exe", kOldBytes, Copy::copies, true, kNewBytes},
      {"copied into an empty root", "talvenor.exe", nullptr, "", Copy::copies, true, kNewBytes},
      {"copied over a name in capitals", "talvenor.exe", "TALVENOR.EXE", kOldBytes, Copy::copies, true, kNewBytes},
      {"release file in capitals", "TALVENOR.EXE", "talvenor.exe", kOldBytes, Copy::copies, true, kNewBytes},
      {"copy failed, old file stays", "talvenor.exe", "talvenor.exe", kOldBytes, Copy::fails, false, kOldBytes},
      {"copy failed, no file in the root", "talvenor.exe", nullptr, "", Copy::fails, false, ""},
      {"copy wrote half the file", "talvenor.exe", "talvenor.exe", kOldBytes, Copy::writes_half, false,
       kNewBytes.substr(0, kNewBytes.size() / 2)},
      {"copy failed, the root has those bytes", "talvenor.exe", "talvenor.exe", kNewBytes, Copy::fails, true,
       kNewBytes},
      {"no release file", nullptr, "talvenor.exe", kOldBytes, Copy::copies, true, kOldBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_folder());
    fs::create_directories(temporary());
    use_memory_console(ScreenKind::graphics, "ELVOR038");
    if (c.release_name) write_bytes(temporary() / c.release_name, kNewBytes);
    if (c.root_name) write_bytes(root_folder() / c.root_name, c.root_bytes);
    write_bytes(temporary() / "talvenor.obj", "object file");

    FileRunner interpreter;
    interpreter.outcomes["talvenor.exe"] = c.copy;
    EXPECT_EQ(replace_program(installation(), "talvenor", interpreter.runner()), c.deleted);

    Lines expected = {"copy C:\\SUITE\\_tmp\\talvenor.exe C:\\SUITE", "copy C:\\SUITE\\_tmp\\talvenor.obj C:\\SUITE"};
    if (c.deleted) expected.push_back("del C:\\SUITE\\_tmp\\talvenor.exe");
    expected.push_back("del C:\\SUITE\\_tmp\\talvenor.obj");
    EXPECT_EQ(interpreter.lines, expected);
    EXPECT_EQ(screen_shows(kKept), !c.deleted);
    EXPECT_FALSE(screen_shows(" talvenor.obj μένει"));
    const bool release_left = c.release_name && fs::exists(temporary() / c.release_name);
    EXPECT_EQ(release_left, c.release_name && !c.deleted);
    if (release_left) {
      EXPECT_EQ(read_bytes(temporary() / c.release_name), kNewBytes);
    }
    const std::string installed = resolve_name(kRoot + "talvenor.exe").path;
    EXPECT_EQ(fs::exists(installed) ? read_bytes(installed) : "", c.after);
  }
}

// With the built-in interpreter: a release unpacked without execute bits leaves the
// installed program executable, and a read-only program is not replaced, so the
// release keeps its file.
TEST_F(ReplaceProgram, TheRootsProgramKeepsItsPermissionsOrItsReleaseFileStays) {
  struct Case {
    const char* what;
    fs::perms installed;
    bool replaced;
  };
  const Case cases[] = {
      {"a 755 program", fs::perms(0755), true},
      {"a read-only program", fs::perms(0444), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_folder());
    fs::create_directories(temporary());
    use_memory_console(ScreenKind::graphics, "ELVOR038");
    write_bytes(temporary() / "talvenor.exe", kNewBytes);
    fs::permissions(temporary() / "talvenor.exe", fs::perms(0644));
    write_bytes(root_folder() / "TALVENOR.EXE", kOldBytes);
    fs::permissions(root_folder() / "TALVENOR.EXE", c.installed);

    EXPECT_EQ(replace_program(installation(), "talvenor", console_command_runner()), c.replaced);

    EXPECT_EQ(read_bytes(root_folder() / "TALVENOR.EXE"), c.replaced ? kNewBytes : kOldBytes);
    EXPECT_EQ(fs::status(root_folder() / "TALVENOR.EXE").permissions() & fs::perms::all, c.installed);
    EXPECT_EQ(fs::exists(temporary() / "talvenor.exe"), !c.replaced);
    EXPECT_EQ(screen_shows("Access denied"), !c.replaced);
    EXPECT_EQ(screen_shows(kKept), !c.replaced);
  }
}

TEST_F(ReplaceProgram, LooksForTheCopyWhereTheCopyLinePutIt) {
  // The root folder is the copy target, the root without its last character; for a root
  // without its trailing backslash that is not where root + name points.
  struct Case {
    std::string root;
    const char* temporary;  // the temporary folder and the copy target's folder, below c/
    const char* target;
    const char* started_in = nullptr;  // a folder of the drive, below c/; else outside it
  };
  const Case cases[] = {
      {"C:\\SUITE\\", "SUITE/_tmp", "SUITE"},
      {"C:\\", "_tmp", ""},          // "C:", the drive's root
      {"C:\\", "_tmp", "", "WORK"},  // the root still, not the drive's current folder
      {"C:\\SUITE", "SUITE_tmp", "SUIT"},
  };
  const fs::path drive = scratch_.path() / "c";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.root) + (c.started_in ? " in " : "") + (c.started_in ? c.started_in : ""));
    fs::current_path(scratch_.path());
    fs::remove_all(drive);
    fs::create_directories(drive / c.temporary);
    fs::create_directories(drive / c.target);
    if (c.started_in) {
      fs::create_directories(drive / c.started_in);
      fs::current_path(drive / c.started_in);
    }
    use_memory_console(ScreenKind::graphics, "ELVOR038");
    for (const char* name : {"talvenor.exe", "talvenor.obj"}) write_bytes(drive / c.temporary / name, kNewBytes);

    FileRunner interpreter;
    EXPECT_TRUE(replace_program(form_folders(c.root), "talvenor", interpreter.runner()));

    ASSERT_EQ(interpreter.lines.size(), 4u);
    EXPECT_EQ(interpreter.lines[2], "del " + c.root + "_tmp\\talvenor.exe");
    EXPECT_EQ(interpreter.lines[3], "del " + c.root + "_tmp\\talvenor.obj");
    EXPECT_FALSE(screen_shows("μένει στο _tmp"));
    for (const char* name : {"talvenor.exe", "talvenor.obj"}) {
      EXPECT_FALSE(fs::exists(drive / c.temporary / name)) << name;
      EXPECT_EQ(read_bytes(drive / c.target / name), kNewBytes) << name;
    }
  }
  fs::current_path(scratch_.path());
}

TEST_F(ReplaceProgram, KeepsTheReleaseFilesWhereTheRootCannotBeLookedAt) {
  // Drive Q: is not mapped: neither the interpreter nor the program reaches the files.
  RecordingRunner recorded;
  EXPECT_FALSE(replace_program(form_folders("Q:\\SUITE\\"), "talvenor", recorded.runner()));
  EXPECT_EQ(recorded.lines,
            (Lines{"copy Q:\\SUITE\\_tmp\\talvenor.exe Q:\\SUITE", "copy Q:\\SUITE\\_tmp\\talvenor.obj Q:\\SUITE"}));
  EXPECT_TRUE(screen_shows(kKept));
  EXPECT_TRUE(screen_shows(" talvenor.obj μένει στο _tmp: η αντιγραφή στη ρίζα απέτυχε"));
}

}  // namespace
