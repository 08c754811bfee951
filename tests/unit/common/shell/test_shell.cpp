#include "common/shell/shell.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/console/console.h"
#include "common/host/error.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "common/shell/shell_output.h"
#include "common/text/cp737.h"
#include "tests/support/console_testing.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Every file and folder below `root`, hidden ones included (a leftover temporary copy
// must show): relative path -> content, "/" for a folder.
using Tree = std::map<std::string, std::string>;
constexpr const char* kFolder = "/";

Tree tree_of(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    tree[relative] = entry.is_directory() ? kFolder : read_bytes(entry.path());
  }
  return tree;
}

void lay_out(const fs::path& root, const Tree& tree) {
  for (const auto& [relative, content] : tree) {
    if (content == kFolder) {
      fs::create_directories(root / relative);
    } else {
      fs::create_directories((root / relative).parent_path());
      write_bytes(root / relative, content);
    }
  }
}

// The rows of the print area as they read, trailing blanks cut, up to the last row
// that shows anything.
std::vector<std::string> shown_lines() {
  const ScreenBuffer& screen = memory_screen();
  std::vector<std::string> rows;
  for (int row = 1; row < screen.rows(); ++row) {
    std::string text;
    for (int column = 1; column <= screen.columns(); ++column) {
      text += static_cast<char>(screen.char_at(row, column));
    }
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::string last_row_text() {
  const ScreenBuffer& screen = memory_screen();
  std::string text;
  for (int column = 1; column <= screen.columns(); ++column) {
    text += static_cast<char>(screen.char_at(screen.rows(), column));
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class Shell : public InScratchFolder {
 protected:
  void SetUp() override {
    use_memory_console(ScreenKind::graphics, "ELVOR038");
    setenv("DOS_DRIVE_C", scratch_.path().c_str(), 1);
    unsetenv("DOS_DRIVE_Q");
    unsetenv("COMSPEC");
  }
  void TearDown() override {
    unsetenv("DOS_DRIVE_C");
    unsetenv("COMSPEC");
  }
  const fs::path& root() const { return scratch_.path(); }
};

using ShellDeathTest = Shell;

const std::string kOneCopied = "        1 file(s) copied";
const std::string kNoneCopied = "        0 file(s) copied";

// ---- The upgrade's own lines --------------------------------------------------------

TEST_F(Shell, UpgradeLinesReplaceTheProgramFilesOfTheRoot) {
  lay_out(root(), {{"ROOT/_TMP/varn01.exe", "new program"},
                   {"ROOT/_TMP/VARN01.OBJ", "new object"},
                   {"ROOT/VARN01.EXE", "old program"},
                   {"ROOT/VINTOR.EXE", "vintor stays"}});
  fs::permissions(root() / "ROOT/_TMP/varn01.exe", fs::perms(0644));  // unpacked without execute bits
  fs::permissions(root() / "ROOT/VARN01.EXE", fs::perms(0755));
  const auto release_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(root() / "ROOT/_TMP/varn01.exe", release_time);

  for (const char* line : {"copy C:\\ROOT\\_tmp\\varn01.exe C:\\ROOT", "copy C:\\ROOT\\_tmp\\varn01.obj C:\\ROOT",
                           "del C:\\ROOT\\_tmp\\varn01.exe", "del C:\\ROOT\\_tmp\\varn01.obj"}) {
    EXPECT_EQ(error_of([&] { run_command(line); }), "") << line;
  }

  // The replaced file keeps its spelling; the new one takes the spelling of its source.
  EXPECT_EQ(tree_of(root()), (Tree{{"ROOT", kFolder},
                                   {"ROOT/_TMP", kFolder},
                                   {"ROOT/VARN01.EXE", "new program"},
                                   {"ROOT/VARN01.OBJ", "new object"},
                                   {"ROOT/VINTOR.EXE", "vintor stays"}}));
  EXPECT_EQ(shown_lines(), (std::vector<std::string>{kOneCopied, kOneCopied}));
  // The replaced program keeps its own bits, so it still starts, and takes the date of
  // its release.
  EXPECT_EQ(fs::status(root() / "ROOT/VARN01.EXE").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(fs::last_write_time(root() / "ROOT/VARN01.EXE"), release_time);
}

TEST_F(Shell, UpgradeLinesForAMissingProgramOnlyReport) {
  lay_out(root(), {{"ROOT/_TMP/", kFolder}, {"ROOT/VINTOR.EXE", "old vintor"}});
  for (const char* line : {"copy C:\\ROOT\\_tmp\\vintor.exe C:\\ROOT", "copy C:\\ROOT\\_tmp\\vintor.obj C:\\ROOT",
                           "del C:\\ROOT\\_tmp\\vintor.exe", "del C:\\ROOT\\_tmp\\vintor.obj"}) {
    EXPECT_EQ(error_of([&] { run_command(line); }), "") << line;
  }
  EXPECT_EQ(shown_lines(), (std::vector<std::string>{"File not found - C:\\ROOT\\_tmp\\vintor.exe", kNoneCopied,
                                                     "File not found - C:\\ROOT\\_tmp\\vintor.obj", kNoneCopied,
                                                     "File not found", "File not found"}));
  EXPECT_EQ(read_bytes(root() / "ROOT/VINTOR.EXE"), "old vintor");
}

TEST_F(Shell, UpgradeOfTheRootCDrive) {
  // For the root C:\ the copy target is "C:": the drive's root, also when the upgrade
  // runs in another folder of the drive, whose current folder DOS would have taken.
  // A name that says the current folder ("C:.") still means it.
  struct Case {
    const char* started_in;  // below the drive's folder
    const char* target;
    const char* copied_to;
  };
  const Case cases[] = {
      {"", "C:", "TALVENOR.EXE"},
      {"WORK", "C:", "TALVENOR.EXE"},
      {"WORK", "c:", "TALVENOR.EXE"},
      {"WORK", "C:.", "WORK/talvenor.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.started_in) + " " + c.target);
    fs::current_path(root());
    for (const auto& entry : fs::directory_iterator(root())) fs::remove_all(entry.path());
    lay_out(root(), {{"_tmp/talvenor.exe", "new"}, {"TALVENOR.EXE", "old"}, {"WORK", kFolder}});
    use_memory_console(ScreenKind::graphics, "ELVOR038");
    fs::current_path(root() / c.started_in);
    run_command(std::string("copy C:\\_tmp\\talvenor.exe ") + c.target);
    Tree expected{{"_tmp", kFolder}, {"_tmp/talvenor.exe", "new"}, {"TALVENOR.EXE", "old"}, {"WORK", kFolder}};
    expected[c.copied_to] = "new";
    EXPECT_EQ(tree_of(root()), expected);
    EXPECT_EQ(shown_lines(), (std::vector<std::string>{kOneCopied}));
  }
  fs::current_path(root());
}

// ---- copy ---------------------------------------------------------------------------

// clang-format off
const Tree kCopyFixture = {
    {"SRC/a.txt", "alpha"},      {"SRC/B.TXT", "bravo"},    {"SRC/c.dat", "charlie"},
    {"SRC/.h.txt", "hidden"},    {"SRC/sub.txt", kFolder},  {"DST/A.TXT", "old a"},
    {"DST/keep.dat", "keep"},    {"MY DIR/a.txt", "spaced"},
};
// clang-format on

struct CopyCase {
  const char* line;
  std::vector<std::string> shown;
  std::map<std::string, std::optional<std::string>> changes;  // against kCopyFixture
  bool listing_in_any_order = false;
};

Tree with_changes(const Tree& tree, const std::map<std::string, std::optional<std::string>>& changes) {
  Tree result = tree;
  for (const auto& [path, content] : changes) {
    if (content) {
      result[path] = *content;
    } else {
      result.erase(path);
    }
  }
  // The folders that the laid-out files imply.
  Tree folders;
  for (const auto& entry : result) {
    for (fs::path parent = fs::path(entry.first).parent_path(); !parent.empty(); parent = parent.parent_path()) {
      folders[parent.generic_string()] = kFolder;
    }
  }
  result.insert(folders.begin(), folders.end());
  return result;
}

TEST_F(Shell, Copy) {
  // clang-format off
  const CopyCase cases[] = {
      // Into a folder: the file of the same name is found case-blind and keeps its spelling.
      {"copy C:\\SRC\\a.txt C:\\DST", {kOneCopied}, {{"DST/A.TXT", "alpha"}}},
      {"copy C:\\src\\A.TXT C:\\dst\\", {kOneCopied}, {{"DST/A.TXT", "alpha"}}},
      {"copy C:/SRC/a.txt C:/DST/", {kOneCopied}, {{"DST/A.TXT", "alpha"}}},
      {"copy C:\\SRC\\b.txt C:\\DST", {kOneCopied}, {{"DST/B.TXT", "bravo"}}},
      {"copy C:\\SRC\\a.txt C:", {kOneCopied}, {{"a.txt", "alpha"}}},
      {"copy C:\\SRC\\a.txt", {kOneCopied}, {{"a.txt", "alpha"}}},  // into the current folder
      {"COPY   C:\\SRC\\a.txt    C:\\DST  ", {kOneCopied}, {{"DST/A.TXT", "alpha"}}},
      {"copy SRC\\c.dat DST", {kOneCopied}, {{"DST/c.dat", "charlie"}}},  // host names
      // Into a file name: a new one as given, an existing one in its own spelling.
      {"copy C:\\SRC\\a.txt C:\\DST\\new.txt", {kOneCopied}, {{"DST/new.txt", "alpha"}}},
      {"copy C:\\SRC\\c.dat C:\\DST\\KEEP.DAT", {kOneCopied}, {{"DST/keep.dat", "charlie"}}},
      // Wildcards and folders as sources: each source is named, hidden files and
      // folders are not copied.
      {"copy C:\\SRC\\*.txt C:\\DST",
       {"C:\\SRC\\a.txt", "C:\\SRC\\B.TXT", "        2 file(s) copied"},
       {{"DST/A.TXT", "alpha"}, {"DST/B.TXT", "bravo"}},
       true},
      {"copy C:\\SRC\\?.* C:\\DST\\",
       {"C:\\SRC\\a.txt", "C:\\SRC\\B.TXT", "C:\\SRC\\c.dat", "        3 file(s) copied"},
       {{"DST/A.TXT", "alpha"}, {"DST/B.TXT", "bravo"}, {"DST/c.dat", "charlie"}},
       true},
      {"copy C:\\SRC C:\\DST",
       {"C:\\SRC\\a.txt", "C:\\SRC\\B.TXT", "C:\\SRC\\c.dat", "        3 file(s) copied"},
       {{"DST/A.TXT", "alpha"}, {"DST/B.TXT", "bravo"}, {"DST/c.dat", "charlie"}},
       true},
      {"copy C:\\SRC\\ C:\\DST",
       {"C:\\SRC\\a.txt", "C:\\SRC\\B.TXT", "C:\\SRC\\c.dat", "        3 file(s) copied"},
       {{"DST/A.TXT", "alpha"}, {"DST/B.TXT", "bravo"}, {"DST/c.dat", "charlie"}},
       true},
      {"copy C:\\SRC\\c* C:\\DST", {"File not found - C:\\SRC\\c*", kNoneCopied}, {}},  // "c*" has no extension
      // Nothing to copy.
      {"copy C:\\SRC\\zz.txt C:\\DST", {"File not found - C:\\SRC\\zz.txt", kNoneCopied}, {}},
      {"copy C:\\SRC\\*.zip C:\\DST", {"File not found - C:\\SRC\\*.zip", kNoneCopied}, {}},
      {"copy C:\\SRC\\.h.txt C:\\DST", {"File not found - C:\\SRC\\.h.txt", kNoneCopied}, {}},
      {"copy C:\\SRC\\sub.txt C:\\DST", {"File not found - C:\\SRC\\sub.txt", kNoneCopied}, {}},
      {"copy C:\\NOPE\\a.txt C:\\DST", {"File not found - C:\\NOPE\\a.txt", kNoneCopied}, {}},
      {"copy Q:\\a.txt C:\\DST", {"Invalid drive", kNoneCopied}, {}},
      // Targets that cannot take the copy: the source stays, no temporary file is left.
      {"copy C:\\SRC\\a.txt C:\\SRC", {"File cannot be copied onto itself", kNoneCopied}, {}},
      {"copy C:\\SRC\\a.txt C:\\src\\A.TXT", {"File cannot be copied onto itself", kNoneCopied}, {}},
      {"copy C:\\SRC\\a.txt C:\\NOPE\\", {"Path not found", kNoneCopied}, {}},
      {"copy C:\\SRC\\a.txt C:\\NOPE\\x.txt", {"Path not found", kNoneCopied}, {}},
      {"copy C:\\SRC\\a.txt Q:", {"Invalid drive", kNoneCopied}, {}},
      {"copy C:\\SRC\\a.txt C:\\DST\\*.bak", {"File creation error", kNoneCopied}, {}},
      {"copy C:\\SRC\\a.txt C:\\DST\\a|b", {"File creation error", kNoneCopied}, {}},
      // A path in double quotes is one word, blanks and all; the quotes are not part of it.
      {"copy \"C:\\MY DIR\\a.txt\" C:\\DST", {kOneCopied}, {{"DST/A.TXT", "spaced"}}},
      {"copy C:\\SRC\\a.txt \"C:\\MY DIR\"", {kOneCopied}, {{"MY DIR/a.txt", "alpha"}}},
      {"copy C:\\\"MY DIR\"\\a.txt \"C:\\DST\"", {kOneCopied}, {{"DST/A.TXT", "spaced"}}},
      {"copy C:\\MY DIR\\a.txt C:\\DST", {"Too many parameters"}, {}},
      // A quote left open runs to the end of the line.
      {"copy \"C:\\MY DIR\\a.txt C:\\DST", {"File not found - C:\\MY DIR\\a.txt C:\\DST", kNoneCopied}, {}},
      {"copy \"\" C:\\DST", {"File not found -", kNoneCopied}, {}},  // "" names no file
      // The command line itself.
      {"copy", {"Required parameter missing"}, {}},
      {"copy C:\\SRC\\a.txt C:\\DST x", {"Too many parameters"}, {}},
  };
  // clang-format on
  for (const CopyCase& c : cases) {
    ScratchFolder scratch;
    setenv("DOS_DRIVE_C", scratch.path().c_str(), 1);
    use_memory_console(ScreenKind::graphics, "ELVOR038");
    lay_out(scratch.path(), kCopyFixture);

    EXPECT_EQ(error_of([&] { run_command(c.line); }), "") << c.line;

    std::vector<std::string> shown = shown_lines();
    std::vector<std::string> expected = c.shown;
    if (c.listing_in_any_order && !shown.empty()) {
      // The listing follows the folder's order; the count stays last.
      EXPECT_EQ(shown.back(), expected.back()) << c.line;
      std::sort(shown.begin(), shown.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(shown, expected) << c.line;
    EXPECT_EQ(tree_of(scratch.path()), with_changes(kCopyFixture, c.changes)) << c.line;
  }
}

// The screen holds CP737: a UTF-8 host name is shown in its letters, a name in CP737
// bytes (copied byte for byte from DOS media) as it stands, and a name with a letter
// that CP737 lacks in the letters CP737 has, that one in its bytes as they are.
TEST_F(Shell, CopyListsGreekHostNamesInTheScreensCodePage) {
  const std::string old_name = to_cp737("Βήτα.txt");
  lay_out(root(), {{"SRC/Άλφα.txt", "alpha"},
                   {"SRC/" + old_name, "beta"},
                   {"SRC/Γάμμα_é.txt", "gamma"},
                   {"DST/ΆΛΦΑ.TXT", "old alpha"}});
  run_command(to_cp737("copy C:\\src\\*.TXT C:\\Όλα"));  // joined into a new file
  run_command("copy C:\\SRC\\*.txt C:\\DST");

  const std::vector<std::string> shown = shown_lines();
  ASSERT_EQ(shown.size(), 8u) << testing::PrintToString(shown);
  EXPECT_EQ(shown[3], kOneCopied);
  EXPECT_EQ(shown[7], "        3 file(s) copied");
  // The names as the screen shows them, in the folder's order.
  const auto listed = [&](std::size_t first) {
    std::vector<std::string> rows(shown.begin() + first, shown.begin() + first + 3);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  const auto names_in = [&](const std::string& folder) {
    std::vector<std::string> rows = {folder + to_cp737("Άλφα.txt"), folder + old_name,
                                     folder + to_cp737("Γάμμα_") + "é.txt"};
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  EXPECT_EQ(listed(0), names_in("C:\\src\\"));
  EXPECT_EQ(listed(4), names_in("C:\\SRC\\"));
  // The new file's host name is the UTF-8 of its DOS name.
  EXPECT_TRUE(fs::is_regular_file(root() / "Όλα"));
  // Each copy keeps its source's host name, or the spelling of the file it replaces.
  EXPECT_EQ(tree_of(root() / "DST"), (Tree{{"ΆΛΦΑ.TXT", "alpha"}, {old_name, "beta"}, {"Γάμμα_é.txt", "gamma"}}));
}

TEST_F(Shell, CopyOfSeveralFilesIntoOneFileJoinsThem) {
  lay_out(root(), {{"SRC/a.txt", "alpha"}, {"SRC/b.txt", "bravo"}, {"DST/", kFolder}});
  run_command("copy C:\\SRC\\*.txt C:\\DST\\all.txt");
  const std::string joined = read_bytes(root() / "DST/all.txt");
  EXPECT_TRUE(joined == "alphabravo" || joined == "bravoalpha") << joined;
  const std::vector<std::string> shown = shown_lines();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown.back(), kOneCopied);
  EXPECT_EQ(tree_of(root() / "DST"), (Tree{{"all.txt", joined}}));
}

TEST_F(Shell, CopyReplacesAReadOnlyTargetWholeOrNotAtAll) {
  // The copy takes the target's place by rename: a reader holding the old file keeps
  // reading the old bytes, and at no moment is the target half written.
  lay_out(root(), {{"SRC/big.bin", std::string(300000, 'n')}, {"DST/BIG.BIN", std::string(100, 'o')}});
  FILE* reader = std::fopen((root() / "DST/BIG.BIN").c_str(), "rb");
  ASSERT_NE(reader, nullptr);
  run_command("copy C:\\SRC\\big.bin C:\\DST");
  char old_bytes[200];
  EXPECT_EQ(std::fread(old_bytes, 1, sizeof old_bytes, reader), 100u);
  std::fclose(reader);
  EXPECT_EQ(read_bytes(root() / "DST/BIG.BIN"), std::string(300000, 'n'));
  EXPECT_EQ(tree_of(root() / "DST").size(), 1u);
}

// The file that open_file opens and the one that the built-in copy reads or replaces are
// found by one lookup: in a folder of several spellings of one name, they are the same.
TEST_F(Shell, CopyAndOpenFileTakeTheSameFileOfSeveralSpellings) {
  const std::vector<std::string> spellings = {"data.txt",           "DATA.TXT",           "Data.Txt", "dAtA.TxT",
                                              "DaTa.tXt",           "datA.txT",           "ΕΡΓΑ.TXT", "εργα.txt",
                                              to_cp737("Εργα.txt"), to_cp737("εΡγΑ.TxT"), "ΕΡγα.Txt"};
  const auto lay_out_variants = [&] {
    fs::remove_all(root() / "VARIANTS");
    fs::create_directories(root() / "VARIANTS");
    for (std::size_t i = 0; i < spellings.size(); ++i) {
      write_bytes(root() / "VARIANTS" / spellings[i], "\"file " + std::to_string(i) + "\"\r\n");
    }
  };
  const auto opened_by_open_file = [](const std::string& dos_name) {
    open_file(dos_name, 1, FileMode::reading);
    std::string field = read_field(1);
    close_file(1);
    return field;
  };
  write_bytes(root() / "NEW.TXT", "\"new\"\r\n");
  for (const std::string& name :
       {std::string("data.TXT"), std::string("DATA.txt"), to_cp737("ΕΡΓα.TXT"), to_cp737("εργΑ.txt")}) {
    lay_out_variants();
    fs::remove_all(root() / "OUT");
    fs::create_directories(root() / "OUT");
    const std::string dos_name = "C:\\VARIANTS\\" + name;
    const std::string opened = opened_by_open_file(dos_name);

    run_command("copy " + dos_name + " C:\\OUT\\GOT.TXT");
    EXPECT_EQ(read_bytes(root() / "OUT/GOT.TXT"), "\"" + opened + "\"\r\n") << testing::PrintToString(name);

    run_command("copy C:\\NEW.TXT " + dos_name);
    EXPECT_EQ(opened_by_open_file(dos_name), "new") << testing::PrintToString(name);
    int replaced = 0;
    for (const std::string& spelling : spellings)
      replaced += read_bytes(root() / "VARIANTS" / spelling) == "\"new\"\r\n";
    EXPECT_EQ(replaced, 1) << testing::PrintToString(name);
    EXPECT_EQ(tree_of(root() / "VARIANTS").size(), spellings.size()) << testing::PrintToString(name);
  }
}

// Refusals need a user that the permissions bind; tests run as root are dropped to
// "nobody" in a child process, the only place where that cannot leak into other tests.
std::string refusals_as_unprivileged_user(const fs::path& root) {
  std::string problems;
  const auto expect = [&](bool ok, const std::string& what) {
    if (!ok) problems += what + "; ";
  };
  if (geteuid() == 0 && setuid(65534) != 0) return "cannot drop to nobody";

  run_command("copy C:\\SRC\\a.txt C:\\LOCKED");
  run_command("del C:\\LOCKED\\*.zip");
  run_command("copy C:\\SRC\\secret.txt C:\\DST");
  const std::vector<std::string> expected = {"Access denied", kNoneCopied, "Access denied - C:\\LOCKED\\a.zip",
                                             "Access denied", kNoneCopied};
  const std::vector<std::string> shown = shown_lines();
  std::string listing;
  for (const auto& line : shown) listing += "[" + line + "]";
  expect(shown == expected, "screen " + listing);
  expect(read_bytes(root / "SRC/a.txt") == "alpha", "source changed");
  expect(tree_of(root / "LOCKED") == Tree{{"a.zip", "zip"}}, "locked folder changed");
  expect(tree_of(root / "DST").empty(), "something written to DST");
  return problems;
}

TEST_F(ShellDeathTest, RefusedCopyAndDeleteLeaveEverythingAsItWas) {
  lay_out(root(), {{"SRC/a.txt", "alpha"}, {"SRC/secret.txt", "secret"}, {"LOCKED/a.zip", "zip"}, {"DST/", kFolder}});
  fs::permissions(root(), fs::perms(0755));
  fs::permissions(root() / "SRC", fs::perms(0755));
  fs::permissions(root() / "SRC/a.txt", fs::perms(0644));
  fs::permissions(root() / "SRC/secret.txt", fs::perms::none);
  fs::permissions(root() / "LOCKED", fs::perms(0555));
  fs::permissions(root() / "DST", fs::perms(0777));
  if (geteuid() == 0) {
    // As root the files belong to root; nobody may read only what others may read.
    ASSERT_EQ(chown((root() / "DST").c_str(), 65534, 65534), 0);
  }
  const fs::path where = root();
  EXPECT_EXIT(
      {
        const std::string problems = refusals_as_unprivileged_user(where);
        std::fprintf(stderr, "%s", problems.c_str());
        std::_Exit(problems.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  fs::permissions(root() / "LOCKED", fs::perms(0755));
  fs::permissions(root() / "SRC/secret.txt", fs::perms(0644));
}

// What the copy does to the permission bits of its target, as the user it runs as. A
// replaced file gets new contents, not a new identity; a read-only one (nobody may
// write it) is refused, root or not. Problems come back as text, for the child below.
std::string copy_modes_problems(const fs::path& root) {
  struct Case {
    const char* what;
    const char* line;
    fs::perms source;
    std::optional<fs::perms> target;  // the file the copy would replace, if any
    std::vector<std::string> shown;
    fs::perms after;
    bool replaced;
  };
  using fs::perms;
  const Case cases[] = {
      {"a 755 program from a 644 release",
       "copy C:\\SRC\\prog.exe C:\\DST",
       perms(0644),
       perms(0755),
       {kOneCopied},
       perms(0755),
       true},
      {"a 600 file from a 755 one",
       "copy C:\\SRC\\prog.exe C:\\DST",
       perms(0755),
       perms(0600),
       {kOneCopied},
       perms(0600),
       true},
      {"replaced by file name",
       "copy C:\\SRC\\prog.exe C:\\DST\\PROG.EXE",
       perms(0644),
       perms(0750),
       {kOneCopied},
       perms(0750),
       true},
      {"a new file takes the source's",
       "copy C:\\SRC\\prog.exe C:\\DST",
       perms(0755),
       std::nullopt,
       {kOneCopied},
       perms(0755),
       true},
      {"a new file, 640",
       "copy C:\\SRC\\prog.exe C:\\DST\\prog.exe",
       perms(0640),
       std::nullopt,
       {kOneCopied},
       perms(0640),
       true},
      {"a 444 target is read-only",
       "copy C:\\SRC\\prog.exe C:\\DST",
       perms(0644),
       perms(0444),
       {"Access denied", kNoneCopied},
       perms(0444),
       false},
      {"a 555 target is read-only",
       "copy C:\\SRC\\prog.exe C:\\DST\\prog.exe",
       perms(0755),
       perms(0555),
       {"Access denied", kNoneCopied},
       perms(0555),
       false},
      {"one write bit is enough",
       "copy C:\\SRC\\prog.exe C:\\DST",
       perms(0644),
       perms(0464),
       {kOneCopied},
       perms(0464),
       true},
  };
  std::string problems;
  for (const Case& c : cases) {
    fs::remove_all(root / "SRC");
    fs::remove_all(root / "DST");
    lay_out(root, {{"SRC/prog.exe", "new"}, {"DST/", kFolder}});
    fs::permissions(root / "SRC/prog.exe", c.source);
    if (c.target) {
      write_bytes(root / "DST/prog.exe", "old");
      fs::permissions(root / "DST/prog.exe", *c.target);
    }
    use_memory_console(ScreenKind::graphics, "ELVOR038");
    run_command(c.line);

    const auto problem = [&](const std::string& what) { problems += std::string(c.what) + ": " + what + "; "; };
    if (shown_lines() != c.shown) problem("screen");
    if (tree_of(root / "DST") != Tree{{"prog.exe", c.replaced ? "new" : "old"}}) problem("contents");
    if ((fs::status(root / "DST/prog.exe").permissions() & fs::perms::all) != c.after) problem("permissions");
  }
  return problems;
}

TEST_F(Shell, CopyKeepsAReplacedFilesPermissionsAndRefusesAReadOnlyOne) {
  EXPECT_EQ(copy_modes_problems(root()), "") << (geteuid() == 0 ? "as root" : "as a user");
}

TEST_F(ShellDeathTest, CopyModesAreTheSameForAnUnprivilegedUser) {
  if (geteuid() != 0) GTEST_SKIP() << "already unprivileged: the test above covers it";
  fs::permissions(root(), fs::perms(0777));
  const fs::path where = root();
  EXPECT_EXIT(
      {
        std::string problems = setuid(65534) == 0 ? copy_modes_problems(where) : "cannot drop to nobody";
        std::fprintf(stderr, "%s", problems.c_str());
        std::_Exit(problems.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A release file in the temporary folder may be a symbolic link. The copy follows it
// only to a file inside the folder it copies into (and below): a link to a file from
// anywhere else is refused, as a read-only target is, and stays where it is.
TEST_F(Shell, CopyFollowsALinkOnlyToAFileInsideTheFolderItCopiesInto) {
  struct Case {
    const char* what;
    std::string leads_to;  // the link's contents
    bool copied;
  };
  const std::string outside = (root() / "OUT/secret.txt").string();
  const Case cases[] = {
      {"to a file elsewhere, by its full path", outside, false},
      {"to a file elsewhere, relative", "../../OUT/secret.txt", false},
      {"through a folder link that leads out", "../sub/secret.txt", false},
      {"to /etc/passwd", "/etc/passwd", false},
      {"to a file in the root", "../other.txt", true},
      {"to a file of the data folder", "../_dat/data.txt", true},
      {"to a file beside it", "real.exe", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root() / "ROOT");
    fs::remove_all(root() / "OUT");
    lay_out(root(), {{"OUT/secret.txt", "secret"},
                     {"ROOT/other.txt", "inside"},
                     {"ROOT/_dat/data.txt", "data"},
                     {"ROOT/_tmp/real.exe", "real"},
                     {"ROOT/prog.exe", "old"}});
    fs::create_directory_symlink("../OUT", root() / "ROOT/sub");
    fs::create_symlink(c.leads_to, root() / "ROOT/_tmp/prog.exe");
    use_memory_console(ScreenKind::graphics, "ELVOR038");

    run_command("copy C:\\ROOT\\_tmp\\prog.exe C:\\ROOT");

    const std::string linked = c.leads_to == "/etc/passwd" ? read_bytes("/etc/passwd") : "";
    const std::string expected = c.copied ? read_bytes(root() / "ROOT/_tmp/prog.exe") : "old";
    EXPECT_EQ(read_bytes(root() / "ROOT/prog.exe"), expected);
    const std::vector<std::string> shown =
        c.copied ? std::vector<std::string>{kOneCopied} : std::vector<std::string>{"Access denied", kNoneCopied};
    EXPECT_EQ(shown_lines(), shown);
    EXPECT_TRUE(fs::is_symlink(root() / "ROOT/_tmp/prog.exe")) << "the link stays in its place";
    EXPECT_EQ(read_bytes(root() / "OUT/secret.txt"), "secret");
    if (!linked.empty()) {
      EXPECT_EQ(read_bytes("/etc/passwd"), linked);
    }
    for (const auto& [path, content] : tree_of(root() / "ROOT")) {
      EXPECT_EQ(path.find(".copy-"), std::string::npos) << "a temporary copy is left: " << path;
    }
  }
}

// A copy run by root gives the new file the owner and group of the file it replaces, so
// that an operator's program stays the operator's; a new file is root's, with the group
// the folder gives it. The permission bits are the replaced file's, as for anyone.
TEST_F(Shell, CopyAsRootKeepsTheReplacedFilesOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  struct Case {
    const char* what;
    const char* line;
    std::optional<std::pair<uid_t, gid_t>> replaced;  // the file replaced and its owner
    fs::perms replaced_mode;
    bool setgid_folder;  // DST set-group-ID, group 1003
    uid_t owner;
    gid_t group;
    fs::perms after;
  };
  using fs::perms;
  const Case cases[] = {
      {"an operator's program", "copy C:\\SRC\\prog.exe C:\\DST", std::pair{1001u, 1001u}, perms(0750), false, 1001,
       1001, perms(0750)},
      {"root's program of an operators' group", "copy C:\\SRC\\prog.exe C:\\DST\\PROG.EXE", std::pair{0u, 1002u},
       perms(0770), false, 0, 1002, perms(0770)},
      {"root's own", "copy C:\\SRC\\prog.exe C:\\DST", std::pair{0u, 0u}, perms(0700), false, 0, 0, perms(0700)},
      {"a new file", "copy C:\\SRC\\prog.exe C:\\DST", std::nullopt, perms(0), false, 0, getegid(), perms(0755)},
      {"a new file in a set-group-ID folder", "copy C:\\SRC\\prog.exe C:\\DST", std::nullopt, perms(0), true, 0, 1003,
       perms(0755)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root() / "SRC");
    fs::remove_all(root() / "DST");
    lay_out(root(), {{"SRC/prog.exe", "new"}, {"DST/", kFolder}});
    fs::permissions(root() / "SRC/prog.exe", perms(0755));
    if (c.setgid_folder) {
      ASSERT_EQ(chown((root() / "DST").c_str(), 0, 1003), 0);
      ASSERT_EQ(chmod((root() / "DST").c_str(), 02775), 0);
    }
    if (c.replaced) {
      write_bytes(root() / "DST/prog.exe", "old");
      ASSERT_EQ(chown((root() / "DST/prog.exe").c_str(), c.replaced->first, c.replaced->second), 0);
      fs::permissions(root() / "DST/prog.exe", c.replaced_mode);
    }
    use_memory_console(ScreenKind::graphics, "ELVOR038");
    run_command(c.line);

    struct stat after {};
    ASSERT_EQ(stat((root() / "DST/prog.exe").c_str(), &after), 0);
    EXPECT_EQ(read_bytes(root() / "DST/prog.exe"), "new");
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, c.group);
    EXPECT_EQ(fs::perms(after.st_mode & 07777), c.after);
    EXPECT_EQ(shown_lines(), std::vector<std::string>{kOneCopied});
  }
}

// A link that the copy replaces (an installed program linked to the packaged one) gives
// its own owner, not that of the file it leads to, which may belong to anybody; the
// file it leads to is not written.
TEST_F(Shell, CopyAsRootOverALinkTakesTheLinksOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  lay_out(root(), {{"SRC/prog.exe", "new"}, {"LIB/prog", "packaged"}, {"DST/", kFolder}});
  ASSERT_EQ(chown((root() / "LIB/prog").c_str(), 2002, 2002), 0);
  fs::permissions(root() / "LIB/prog", fs::perms(0755));
  fs::create_symlink("../LIB/prog", root() / "DST/prog.exe");
  ASSERT_EQ(lchown((root() / "DST/prog.exe").c_str(), 1001, 1001), 0);

  run_command("copy C:\\SRC\\prog.exe C:\\DST");

  struct stat after {};
  ASSERT_EQ(lstat((root() / "DST/prog.exe").c_str(), &after), 0);
  EXPECT_TRUE(S_ISREG(after.st_mode));
  EXPECT_EQ(after.st_uid, 1001u);
  EXPECT_EQ(after.st_gid, 1001u);
  EXPECT_EQ(after.st_mode & 07777, 0755u);
  EXPECT_EQ(read_bytes(root() / "DST/prog.exe"), "new");
  EXPECT_EQ(read_bytes(root() / "LIB/prog"), "packaged");
}

// What a copy killed outright leaves: its hidden temporary, ".copy-" and mkstemp's six
// letters or digits. Nothing else goes, whatever it is called.
TEST_F(Shell, LeftoverCopiesAreRemovedFromTheFolderThatCopiesGoInto) {
  lay_out(root(), {{"ROOT/.copy-AbC123", "half"},
                   {"ROOT/.copy-zZ9aB0", "half"},
                   {"ROOT/.copy-x", "keep"},
                   {"ROOT/notes.copy-AbC123", "keep"},
                   {"ROOT/.copy-AbC12", "keep"},
                   {"ROOT/.copy-AbC1234", "keep"},
                   {"ROOT/.copy-AbC12_", "keep"},
                   {"ROOT/.Copy-AbC123", "keep"},
                   {"ROOT/.copy-Folder/f", "keep"},
                   {"ROOT/prog.exe", "keep"},
                   {"ROOT/_tmp/.copy-AbC123", "keep"}});
  fs::create_symlink("prog.exe", root() / "ROOT/.copy-Link12");

  Tree expected = tree_of(root() / "ROOT");
  expected.erase(".copy-AbC123");
  expected.erase(".copy-zZ9aB0");

  remove_leftover_copies("C:\\ROOT");

  EXPECT_EQ(tree_of(root() / "ROOT"), expected);
  EXPECT_TRUE(fs::is_symlink(root() / "ROOT/.copy-Link12"));
}

// ---- del ----------------------------------------------------------------------------

// clang-format off
const Tree kDelFixture = {
    {"DOWN/a.zip", "1"},      {"DOWN/abc.zip", "3"},   {"DOWN/abcd.zip", "4"}, {"DOWN/B.ZIP", "b"},
    {"DOWN/.h.zip", "hidden"}, {"DOWN/xyz.zip", kFolder}, {"DOWN/a.arj", "arj"},
    {"ELVOR038", "program"},  {"elvor038.exe", "exe"}, {"Elvorthm.tmp", "release"},
    {"elvo.txt", "stays"},    {"z.zip", "here"},       {"ROOT/elvor038.exe", "root copy"},
    {"MY ZIPS/a.zip", "1"},   {"MY ZIPS/long.zip", "4"},
};
// clang-format on

struct DelCase {
  const char* line;
  std::vector<std::string> shown;
  std::vector<std::string> deleted;
};

TEST_F(Shell, Del) {
  // clang-format off
  const DelCase cases[] = {
      // "?" stands for one character or none at the end of the name: one to three.
      {"del C:\\DOWN\\???.zip", {}, {"DOWN/a.zip", "DOWN/abc.zip", "DOWN/B.ZIP"}},
      {"del C:\\down\\A.ZIP", {}, {"DOWN/a.zip"}},
      {"del C:/DOWN/*.*", {}, {"DOWN/a.zip", "DOWN/abc.zip", "DOWN/abcd.zip", "DOWN/B.ZIP", "DOWN/a.arj"}},
      // The upgrade's own files, in the current folder only.
      {"del elvor*.*", {}, {"ELVOR038", "elvor038.exe", "Elvorthm.tmp"}},
      {"del ???.zip", {}, {"z.zip"}},
      {"  DeL   C:\\DOWN\\a.zip  ", {}, {"DOWN/a.zip"}},
      {"erase C:\\DOWN\\a.arj", {}, {"DOWN/a.arj"}},
      // Nothing deleted: no match, a missing folder, hidden files, folders.
      {"del C:\\DOWN\\*.rar", {"File not found"}, {}},
      {"del C:\\NOPE\\???.zip", {"File not found"}, {}},
      {"del C:\\DOWN\\.h.zip", {"File not found"}, {}},
      {"del C:\\DOWN\\xyz.zip", {"File not found"}, {}},
      {"del C:\\DOWN", {"File not found"}, {}},
      {"del C:\\DOWN\\", {"File not found"}, {}},
      {"del Q:\\x.zip", {"Invalid drive"}, {}},
      {"del C:\\DOWN\\a\"b", {"File not found"}, {}},
      // A quoted path is one word.
      {"del \"C:\\MY ZIPS\\???.zip\"", {}, {"MY ZIPS/a.zip"}},
      {"del C:\\\"MY ZIPS\"\\a.zip", {}, {"MY ZIPS/a.zip"}},
      {"del C:\\MY ZIPS\\???.zip", {"Too many parameters"}, {}},
      {"del \"\"", {"File not found"}, {}},
      // The command line itself.
      {"del", {"Required parameter missing"}, {}},
      {"del C:\\DOWN\\a.zip C:\\DOWN\\abc.zip", {"Too many parameters"}, {}},
      {"del z.zip; touch PWNED", {"Too many parameters"}, {}},
      {"format C:", {"Bad command or file name"}, {}},
      {"delete z.zip", {"Bad command or file name"}, {}},
      {"", {}, {}},
      {"   ", {}, {}},
  };
  // clang-format on
  for (const DelCase& c : cases) {
    ScratchFolder scratch;
    setenv("DOS_DRIVE_C", scratch.path().c_str(), 1);
    use_memory_console(ScreenKind::graphics, "ELVOR038");
    lay_out(scratch.path(), kDelFixture);

    EXPECT_EQ(error_of([&] { run_command(c.line); }), "") << c.line;

    EXPECT_EQ(shown_lines(), c.shown) << c.line;
    std::map<std::string, std::optional<std::string>> changes;
    for (const std::string& path : c.deleted) changes[path] = std::nullopt;
    EXPECT_EQ(tree_of(scratch.path()), with_changes(kDelFixture, changes)) << c.line;
  }
}

// ---- The length of a command line ---------------------------------------------------

std::string del_line_of_length(std::size_t length) {
  const std::string name = "C:\\DOWN\\a.zip";
  return "del" + std::string(length - 3 - name.size(), ' ') + name;
}

TEST_F(Shell, LinesPast124BytesRunNothing) {
  struct Case {
    std::size_t length;
    std::string error;
    bool deleted;
  };
  const Case cases[] = {{124, "", true}, {125, "Illegal function call", false}, {200, "Illegal function call", false}};
  for (const Case& c : cases) {
    use_memory_console(ScreenKind::graphics, "ELVOR038");
    lay_out(root(), {{"DOWN/a.zip", "1"}});
    const std::string line = del_line_of_length(c.length);
    ASSERT_EQ(line.size(), c.length);
    EXPECT_EQ(error_of([&] { run_command(line); }), c.error) << c.length;
    EXPECT_EQ(!fs::exists(root() / "DOWN/a.zip"), c.deleted) << c.length;
    EXPECT_TRUE(shown_lines().empty()) << c.length;
  }
}

// ---- The interpreter that COMSPEC names ---------------------------------------------

class ShellWithComspec : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    interpreter_ = root() / "command.sh";
    // Logs each argument between brackets, so that blanks and the count show.
    write_bytes(interpreter_,
                "#!/bin/sh\n"
                "for argument in \"$@\"; do printf '[%s]\\n' \"$argument\" >> \"$LOG\"; done\n"
                "printf 'stdin=%s\\n' \"$(readlink /proc/self/fd/0)\"\n"
                "printf '        1 file(s) copied\\n'\n"
                "printf 'Γειά σου\\tκόσμε\\r\\n'\n"
                "printf 'on stderr\\n' >&2\n"
                "exit 3\n");
    fs::permissions(interpreter_, fs::perms(0755));
    log_ = root() / "argv.log";
    setenv("LOG", log_.c_str(), 1);
    setenv("COMSPEC", interpreter_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LOG");
    Shell::TearDown();
  }
  std::string arguments_received() const { return fs::exists(log_) ? read_bytes(log_) : ""; }

  fs::path interpreter_;
  fs::path log_;
};

TEST_F(ShellWithComspec, GetsExactlySlashCAndTheLine) {
  const std::string lines[] = {
      "del C:\\DOWN\\???.zip",   "copy C:\\ROOT\\_tmp\\varn01.exe C:\\ROOT",
      "del x; touch PWNED",      "del $(touch PWNED)",
      "del `touch PWNED`",       "del x && touch PWNED || touch PWNED",
      "del x | touch PWNED > y", "del 'x\" \\ \n touch PWNED",
      "  two  blanks  ",         del_line_of_length(124),
  };
  for (const std::string& line : lines) {
    fs::remove(log_);
    EXPECT_EQ(error_of([&] { run_command(line); }), "") << line;
    EXPECT_EQ(arguments_received(), "[/C]\n[" + line + "]\n") << line;
    EXPECT_FALSE(fs::exists(root() / "PWNED")) << line;
    EXPECT_FALSE(fs::exists(root() / "y")) << line;
  }
}

TEST_F(ShellWithComspec, ItsOutputComesToTheScreenInCp737) {
  // The interpreter reads nothing of ours: not even when our standard input is a file.
  write_bytes(root() / "typed.txt", "y\n");
  const int saved_input = dup(STDIN_FILENO);
  FILE* typed = std::freopen((root() / "typed.txt").c_str(), "r", stdin);
  ASSERT_NE(typed, nullptr);
  move_cursor(3, 1);
  run_command("del x");
  dup2(saved_input, STDIN_FILENO);
  close(saved_input);
  const std::vector<std::string> shown = shown_lines();
  const std::vector<std::string> expected = {
      "",
      "",
      "stdin=/dev/null",
      "        1 file(s) copied",
      to_cp737("Γειά σου") + "        " + to_cp737("κόσμε"),  // the tab to column 17
      "on stderr"};
  EXPECT_EQ(shown, expected);
}

[[noreturn]] void run_with_standard_channels_closed(const fs::path& log) {
  // The pipes to the interpreter then take the numbers 0 to 3.
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  close(STDERR_FILENO);
  const std::string error = error_of([] { run_command("del x"); });
  const std::vector<std::string> shown = shown_lines();
  const bool printed = shown.size() == 4 && shown[0] == "stdin=/dev/null" && shown[3] == "on stderr";
  std::_Exit(error.empty() && printed && read_bytes(log) == "[/C]\n[del x]\n" ? 0 : 1);
}

using ShellWithComspecDeathTest = ShellWithComspec;

TEST_F(ShellWithComspecDeathTest, WorksWithTheStandardChannelsClosed) {
  EXPECT_EXIT(run_with_standard_channels_closed(log_), ::testing::ExitedWithCode(0), "");
}

TEST_F(ShellWithComspec, ItsOutputScrollsThePrintArea) {
  write_bytes(interpreter_, "#!/bin/sh\ni=1\nwhile [ $i -le 40 ]; do echo \"line $i\"; i=$((i+1)); done\n");
  run_command("del x");
  const std::vector<std::string> shown = shown_lines();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "line 40");
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "line 1"), 0);
  EXPECT_EQ(last_row_text(), "");  // the row below the print area is not written
}

TEST_F(ShellWithComspec, LinesPast124BytesDoNotStartIt) {
  EXPECT_EQ(error_of([&] { run_command(del_line_of_length(125)); }), "Illegal function call");
  EXPECT_EQ(arguments_received(), "");
  EXPECT_TRUE(shown_lines().empty());
}

TEST_F(ShellWithComspec, AnInterpreterThatCannotStartIsFatal) {
  write_bytes(root() / "plain.txt", "not a program");
  write_bytes(root() / "garbage.bin", "\x01\x02 not a program either");
  fs::permissions(root() / "garbage.bin", fs::perms(0755));
  fs::create_directory(root() / "folder");
  const fs::path interpreters[] = {root() / "missing", root() / "plain.txt", root() / "garbage.bin", root() / "folder",
                                   root() / "missing/command.com"};
  for (const fs::path& interpreter : interpreters) {
    setenv("COMSPEC", interpreter.c_str(), 1);
    EXPECT_EQ(error_of([&] { run_command("del x"); }), "Illegal function call") << interpreter;
  }
  // A line that cannot be handed on whole is not handed on at all.
  setenv("COMSPEC", interpreter_.c_str(), 1);
  EXPECT_EQ(error_of([&] { run_command(std::string("del x\0 y", 8)); }), "Illegal function call");
  EXPECT_EQ(arguments_received(), "");
}

TEST_F(ShellWithComspec, ADosPathGoesThroughTheDriveMap) {
  // DOS_DRIVE_C is the scratch folder, which holds command.sh; names are case-blind.
  for (const char* comspec : {"C:\\COMMAND.SH", "c:/command.sh", "C:COMMAND.SH"}) {
    fs::remove(log_);
    setenv("COMSPEC", comspec, 1);
    EXPECT_EQ(error_of([&] { run_command("del x"); }), "") << comspec;
    EXPECT_EQ(arguments_received(), "[/C]\n[del x]\n") << comspec;
  }
  // One that cannot be found cannot be started: a drive that is not mapped, a file
  // that is not there, a name DOS forbids.
  for (const char* comspec : {"Q:\\COMMAND.SH", "C:\\NONE\\COMMAND.SH", "C:\\COM|MAND.SH"}) {
    fs::remove(log_);
    setenv("COMSPEC", comspec, 1);
    EXPECT_EQ(error_of([&] { run_command("del x"); }), "Illegal function call") << comspec;
    EXPECT_EQ(arguments_received(), "") << comspec;
  }
}

TEST_F(ShellWithComspec, AnEmptyComspecMeansTheBuiltInInterpreter) {
  setenv("COMSPEC", "", 1);
  run_command("del nothing.here");
  EXPECT_EQ(shown_lines(), (std::vector<std::string>{"File not found"}));
  EXPECT_EQ(arguments_received(), "");
}

[[noreturn]] void start_without_processes_left() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_NPROC, &none);
  // Root is not bound by the limit; nobody is.
  if (geteuid() == 0 && setuid(65534) != 0) std::_Exit(2);
  const std::string error = error_of([] { run_command("del x"); });
  std::fprintf(stderr, "error: %s", error.c_str());
  std::_Exit(error == "Out of memory" ? 0 : 1);
}

TEST_F(ShellDeathTest, NoProcessLeftToStartTheInterpreterIsOutOfMemory) {
  setenv("COMSPEC", "/bin/true", 1);
  EXPECT_EXIT(start_without_processes_left(), ::testing::ExitedWithCode(0), "");
}

// ---- What the interpreter prints, made into screen lines ----------------------------

TEST(ScreenLineSplitter, CutsLinesAndConvertsToCp737) {
  using Piece = std::pair<std::string, bool>;
  struct Case {
    const char* what;
    std::vector<std::string> feeds;
    std::vector<Piece> pieces;
  };
  const std::string alpha = to_cp737("α");
  // clang-format off
  const Case cases[] = {
      {"LF and CR LF", {"one\ntwo\r\nthree"}, {{"one", true}, {"two", true}, {"three", false}, {"", true}}},
      {"empty lines stay", {"\n\r\n"}, {{"", true}, {"", true}}},
      {"nothing printed", {}, {}},
      {"a CR inside a line stays for the console", {"a\rb\n"}, {{"a\rb", true}}},
      {"controls and tabs stay for the console", {"a\tb\x08\x07\n"}, {{"a\tb\x08\x07", true}}},
      {"Greek", {"\xCE\xB1\xCE\xB2\n"}, {{to_cp737("αβ"), true}}},
      {"a character split between reads", {"x\xCE", "\xB1y\n"}, {{"x", false}, {alpha + "y", true}}},
      {"a line end split between reads", {"x\r", "\ny\n"}, {{"x", false}, {"", true}, {"y", true}}},
      {"a CR at the end of a feed waits", {"50%\r", "60%\n"}, {{"50%", false}, {"\r60%", true}}},
      {"a CR at the very end", {"done\r"}, {{"done", false}, {"\r", true}}},
      {"no CP737 byte: kept", {"\xE2\x9C\x93\n"}, {{"\xE2\x9C\x93", true}}},
      {"not UTF-8: kept", {"\xFF\xCE\n", "\xC0\xAF\n"}, {{"\xFF\xCE", true}, {"\xC0\xAF", true}}},
      {"a line in pieces as it comes", {"abcdef", "gh\n"}, {{"abcdef", false}, {"gh", true}}},
      {"a cut-off character at the end", {"abcd\xCE"}, {{"abcd", false}, {"\xCE", true}}},
      {"a piece ends its line at the end", {"abcdef"}, {{"abcdef", false}, {"", true}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<Piece> pieces;
    ScreenLineSplitter splitter([&](std::string_view text, bool line_end) { pieces.emplace_back(text, line_end); });
    for (const std::string& feed : c.feeds) splitter.feed(feed);
    splitter.finish();
    EXPECT_EQ(pieces, c.pieces) << c.what;
  }
}

}  // namespace
