/*
 * Runs run_cut_order from start to end and checks which program it hands over to and what it
 * leaves in the cuts file. The fixture sets up the programs and a parameter file, and run_on turns
 * the ProgramStarted exception into the path of the started program. Files last from one run to
 * the next within a test, so some runs depend on what the run before them left.
 */
#include "cutorder/run.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/records/record_channels.h"
#include "tests/unit/cutorder/cutorder_fixture.h"

namespace {

using namespace cutorder_test;

class RunCutOrder : public CutOrderTest {
 protected:
  // With the value "0" a chosen profile leads to vintor.exe; a test that wants another hand-over
  // writes its own parameters over these.
  void SetUp() override {
    CutOrderTest::SetUp();
    install_programs();
    write_parameters("\"lumora\",\"0\",\"\"\r\n");
  }
  void write_parameters(std::string_view bytes) { write_bytes(data_file("parambas.dat"), bytes); }
  // The program that the run starts after `keys`.
  std::string run_on(std::string_view keys) {
    use_memory_console(ScreenKind::text);
    queue_keys(keys);
    try {
      run_cut_order();
    } catch (const ProgramStarted& started) {
      return started.dos_path;
    }
    // A fatal assertion is allowed only in a function that returns void, so the failure is
    // recorded and an empty path returned, which equals none of the expected ones.
    ADD_FAILURE() << "the run ended without starting a program";
    return "";
  }
};

TEST_F(RunCutOrder, HandOverByTheExactValueOfLumora) {
  struct Case {
    std::string parameters;
    std::string program;
  };
  // Only an exact 1 on the first line named lumora, in lower case, leads to lumorax.exe. Quoted
  // blanks count as part of the value, and a missing line or an empty file falls back to
  // vintor.exe.
  const Case cases[] = {
      {"\"lumora\",\"1\",\"remark\"\r\n", "lumorax.exe"},
      {"\"lumora\", 1 ,\"\"\r\n", "lumorax.exe"},  // unquoted, the blanks are not kept
      {"\"other\",\"x\",\"\"\r\n\"lumora\",\"1\",\"\"\r\n", "lumorax.exe"},
      {"\"lumora\",\"01\",\"\"\r\n", "vintor.exe"},
      {"\"lumora\",\" 1\",\"\"\r\n", "vintor.exe"},
      {"\"lumora\",\"1 \",\"\"\r\n", "vintor.exe"},
      {"\"lumora\",\"\",\"\"\r\n", "vintor.exe"},
      {"\"LUMORA\",\"1\",\"\"\r\n", "vintor.exe"},
      {"\"lumora\",\"2\",\"\"\r\n\"lumora\",\"1\",\"\"\r\n", "vintor.exe"},  // the first decides
      {"\"other\",\"1\",\"\"\r\n", "vintor.exe"},
      {"", "vintor.exe"},
  };
  write_cuts({make_cut("1", entry_named("A"), "0", "G")});
  for (const Case& c : cases) {
    write_parameters(c.parameters);
    EXPECT_EQ(run_on("\r"), program_path(c.program)) << ::testing::PrintToString(c.parameters);
  }
}

TEST_F(RunCutOrder, PositionOneLeavesTheCutsFileAndTwoRearrangesIt) {
  const Entry a = entry_named("A"), b = entry_named("B");
  const std::vector<CutTexts> cuts = {make_cut("A1", a, "0", "G"), make_cut("B1", b, "0", "G"),
                                      make_cut("A2", a, "0", "G")};
  write_cuts(cuts, Layout::across_cuts);
  const std::string before = read_bytes(cuts_path());
  // Enter alone takes position 1, whose cuts already lead the file, so nothing is rewritten and no
  // temporary file appears.
  EXPECT_EQ(run_on("\r"), program_path("vintor.exe"));
  EXPECT_EQ(read_bytes(cuts_path()), before);
  EXPECT_FALSE(std::filesystem::exists(temp_file("anadiat1.tmp")));

  // Down and Enter choose B, the second profile: its cut moves to the front, and A1 and A2 follow
  // in their old order. The length 3 keeps the leading NUL of the key.
  EXPECT_EQ(run_on(std::string("\0P\r", 3)), program_path("vintor.exe"));
  EXPECT_EQ(read_bytes(cuts_path()),
            one_field_per_line_bytes(cuts[1]) + one_field_per_line_bytes(cuts[0]) + one_field_per_line_bytes(cuts[2]));
  EXPECT_EQ(memory_screen().cursor_row(), 1);  // the cursor went home before the hand-over
  EXPECT_EQ(memory_screen().cursor_column(), 1);
}

TEST_F(RunCutOrder, OtherWaysOut) {
  write_cuts({make_cut("1", entry_named("A"), "0", "G")});
  EXPECT_EQ(run_on("\x1b"), program_path("morvissa.exe"));
  EXPECT_EQ(run_on(std::string("\0M\0P\0P\r", 7)), program_path("talvenor.exe"));
  // Right opens the side menu, Down reaches the deletion and "+" confirms it. As this was the only
  // profile, the file ends up empty, and the last run below relies on that: it starts tirva.exe
  // without asking for a key.
  EXPECT_EQ(run_on(std::string("\0M\0P\r+", 6)), program_path("talvenor.exe"));
  EXPECT_EQ(read_bytes(cuts_path()), "");
  EXPECT_EQ(run_on(""), program_path("tirva.exe"));
}

TEST_F(RunCutOrder, FailuresEndWithTheirMessage) {
  write_cuts({make_cut("1", entry_named("A"), "0", "G"), make_cut("2", entry_named("B"), "0", "G")});
  std::filesystem::remove(data_file("parambas.dat"));
  use_memory_console(ScreenKind::text);
  queue_keys(std::string("\0P\r", 3));
  EXPECT_EQ(error_of([] { run_cut_order(); }), "File not found");
  // The rearrangement came before the failed look-up.
  EXPECT_EQ(read_cuts_back(cuts_file(installation_)).front().field(1), "2/1");
  // The exception cut the run short, so its channels are closed here before the next run opens
  // files.
  close_all_channels_quietly();

  std::filesystem::remove(scratch_.path() / "path.dat");
  EXPECT_EQ(error_of([] { run_cut_order(); }), "File not found");
  // The file now exists but holds only blanks, so the failure moves from opening it to reading a
  // value from it.
  write_bytes(scratch_.path() / "path.dat", "   ");
  EXPECT_EQ(error_of([] { run_cut_order(); }), "Input past end of file");
}

TEST_F(RunCutOrder, TheRootIsJoinedAsItStands) {
  // A root without its trailing separator: every name runs on from it.
  const std::filesystem::path base = scratch_.path();
  // The root C:\ROOT is put straight in front of each name, so the folders are ROOT_dat and
  // ROOT_tmp beside each other, not folders inside ROOT.
  std::filesystem::create_directories(base / "ROOT_dat");
  std::filesystem::create_directories(base / "ROOT_tmp");
  write_bytes(base / "ROOT_dat" / "alakopa.dat",
              cuts_file_bytes({make_cut("1", entry_named("A"), "0", "G")}, Layout::five_lines));
  write_bytes(base / "ROOT_dat" / "parambas.dat", "");
  write_bytes(base / "ROOTvintor.exe", "MZ");
  ::setenv("DOS_DRIVE_C", base.c_str(), 1);
  write_bytes(base / "path.dat", "\"C:\\ROOT\"\r\n");
  EXPECT_EQ(run_on("\r"), "C:\\ROOTvintor.exe");
  EXPECT_TRUE(std::filesystem::exists(base / "ROOT_tmp" / "proter06.tmp"));

  // An empty root: everything is relative to the current folder.
  std::filesystem::create_directories(base / "_dat");
  std::filesystem::create_directories(base / "_tmp");
  std::filesystem::copy_file(base / "ROOT_dat" / "alakopa.dat", base / "_dat" / "alakopa.dat");
  // The value 1 makes this second run end in lumorax.exe, so its result cannot be mistaken for
  // that of the first.
  write_bytes(base / "_dat" / "parambas.dat", "\"lumora\",\"1\",\"\"\r\n");
  write_bytes(base / "lumorax.exe", "MZ");
  write_bytes(base / "path.dat", "\"\"\r\n");
  EXPECT_EQ(run_on("\r"), "lumorax.exe");
  ::unsetenv("DOS_DRIVE_C");
}

}  // namespace
