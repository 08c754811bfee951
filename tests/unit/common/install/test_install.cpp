/*
 * Checks how the programs find their installation and read its settings. The root comes from
 * path.dat in the current folder, the data and temporary folders are formed from it by plain
 * joining, and get_parameter then looks a key up in parambas.dat in the data folder. Both lookups
 * read through numbered record channels shared with the caller, so the tests also check that those
 * are free again afterwards, even after an error.
 */
#include "common/install/install.h"

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/host/error.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "tests/support/record_testing.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

class InstallationFiles : public InScratchFolder {
 protected:
  // A test may end with channels still open, and an open one would keep its number occupied for
  // the next test.
  void TearDown() override { close_all_channels_quietly(); }
  // Whether the lookups left their channels free, as every step must.
  static bool channels_free() {
    // Asking a closed channel for its end raises kBadFileNameOrNumber, so getting that message
    // from both numbers shows that neither is still open.
    return error_of([] { at_end(kRootChannel); }) == msg::kBadFileNameOrNumber &&
           error_of([] { at_end(kParameterChannel); }) == msg::kBadFileNameOrNumber;
  }
};

TEST_F(InstallationFiles, GetRoot) {
  struct Case {
    std::string path_dat;
    std::string root;
    std::string_view error;
  };
  // Only the first field of the file counts. Quotes protect blanks and commas, so "C:\A,B\" comes
  // back whole, while the same text unquoted is trimmed and stops at the comma as C:\A. An empty
  // line is a valid empty root, but a file with nothing or only blanks before its end or its \x1A
  // mark is an error, even if a root follows the mark.
  const Case cases[] = {
      {"\"C:\\ROOT\\\"\r\n", "C:\\ROOT\\", ""},
      {"C:\\ROOT\\\r\n", "C:\\ROOT\\", ""},
      {"   C:\\ROOT\\   \r\n", "C:\\ROOT\\", ""},
      {"\"  C:\\ROOT\\ \"\r\n", "  C:\\ROOT\\ ", ""},
      {"\"C:\\A,B\\\"\r\n", "C:\\A,B\\", ""},
      {"C:\\A,B\\\r\n", "C:\\A", ""},
      {"\"C:\\ROOT\\\",\"more\"\r\n\"lines\"\r\n", "C:\\ROOT\\", ""},
      {"C:\\ROOT", "C:\\ROOT", ""},
      {"\"\"\r\n", "", ""},
      {"\r\n", "", ""},
      {"", "", msg::kInputPastEnd},
      {"    ", "", msg::kInputPastEnd},
      {"   \x1A\"C:\\ROOT\\\"", "", msg::kInputPastEnd},
  };
  for (const auto& c : cases) {
    write_bytes("path.dat", c.path_dat);
    // Declared anew for each case, so a call that throws leaves it empty, as the failing rows
    // expect.
    std::string root;
    EXPECT_EQ(error_of([&] { root = get_root(); }), c.error) << c.path_dat;
    EXPECT_EQ(root, c.root) << c.path_dat;
    EXPECT_TRUE(channels_free());
  }
}

TEST_F(InstallationFiles, GetRootWithoutPathDat) {
  // This has to run before the file is written below, while the folder still has no path.dat.
  EXPECT_EQ(error_of([] { get_root(); }), msg::kFileNotFound);
  // Looked for in the current folder, by its DOS name in any case.
  write_bytes("PATH.DAT", "\"R\\\"\r\n");
  EXPECT_EQ(get_root(), "R\\");
}

TEST(FormFolders, PathsAreJoinedAsTheyStand) {
  struct Case {
    std::string root;
    std::string data_folder, temporary_folder, data_file, temporary_file, program;
  };
  // No separator is added and none is checked: a root without its backslash runs into
  // the folder names, and an empty root leaves every path relative to the current folder.
  const Case cases[] = {
      {"C:\\ROOT\\", "C:\\ROOT\\_dat\\", "C:\\ROOT\\_tmp\\", "C:\\ROOT\\_dat\\parambas.dat",
       "C:\\ROOT\\_tmp\\proter06.tmp", "C:\\ROOT\\vintor.exe"},
      {"C:\\ROOT", "C:\\ROOT_dat\\", "C:\\ROOT_tmp\\", "C:\\ROOT_dat\\parambas.dat", "C:\\ROOT_tmp\\proter06.tmp",
       "C:\\ROOTvintor.exe"},
      {"/srv/suite/", "/srv/suite/_dat\\", "/srv/suite/_tmp\\", "/srv/suite/_dat\\parambas.dat",
       "/srv/suite/_tmp\\proter06.tmp", "/srv/suite/vintor.exe"},
      {"", "_dat\\", "_tmp\\", "_dat\\parambas.dat", "_tmp\\proter06.tmp", "vintor.exe"},
  };
  for (const Case& c : cases) {
    // Forming the folders needs no files on disk, so this test does without the scratch folder.
    const Installation installation = form_folders(c.root);
    EXPECT_EQ(installation.root, c.root);
    EXPECT_EQ(installation.data_folder, c.data_folder) << c.root;
    EXPECT_EQ(installation.temporary_folder, c.temporary_folder) << c.root;
    EXPECT_EQ(installation.data_file("parambas.dat"), c.data_file) << c.root;
    EXPECT_EQ(installation.temporary_file("proter06.tmp"), c.temporary_file) << c.root;
    EXPECT_EQ(installation.program("vintor.exe"), c.program) << c.root;
  }
}

TEST_F(InstallationFiles, GetParameter) {
  struct Case {
    const char* what;
    std::string parambas;
    std::string key;
    std::string result;  // after the call, which starts from "before"
    std::string_view error;
  };
  // Records are three fields each: name, value and one that is ignored. In "shifted", the extra
  // field makes the second record extra, lumora, 1, so the key sits in the value's place; the
  // third record then has one empty field left and runs past the end. In "two-field records", the
  // fields group as a, 1, lumora and 2, x, 3, which is why the key 2 finds x.
  const Case cases[] = {
      {"found", "\"lumora\",\"1\",\"remark\"\r\n", "lumora", "1", ""},
      {"later record", "\"a\",\"x\",\"\"\r\n\"lumora\",\"0\",\"\"\r\n", "lumora", "0", ""},
      {"first of two", "\"lumora\",\"1\",\"\"\r\n\"lumora\",\"2\",\"\"\r\n", "lumora", "1", ""},
      {"case counts", "\"LUMORA\",\"1\",\"\"\r\n", "lumora", "before", ""},
      {"blank counts", "\"lumora \",\"1\",\"\"\r\n", "lumora", "before", ""},
      {"value keeps its blanks", "\"lumora\",\" 1\",\"\"\r\n", "lumora", " 1", ""},
      {"unquoted value trimmed", "lumora,  1  ,x\r\n", "lumora", "1", ""},
      {"empty value", "\"lumora\",\"\",\"\"\r\n", "lumora", "", ""},
      {"empty file", "", "lumora", "before", ""},
      {"end mark only", "\x1A", "lumora", "before", ""},
      {"not there", "\"a\",\"1\",\"\"\r\n\"b\",\"2\",\"\"\r\n", "lumora", "before", ""},
      // Fields go in threes whatever the lines: a fourth field shifts every later record.
      {"shifted", "\"a\",\"1\",\"\",\"extra\"\r\n\"lumora\",\"1\",\"\"\r\n", "lumora", "before", msg::kInputPastEnd},
      {"shifted onto", "\"a\",\"1\",\"\",\"lumora\"\r\n\"7\",\"\"\r\n", "lumora", "7", ""},
      {"two-field records", "\"a\",\"1\"\r\n\"lumora\",\"2\"\r\n\"x\",\"3\"\r\n", "2", "x", ""},
      // A short last record stops the reading when nothing matched before it...
      {"short last record", "\"a\",\"1\",\"\"\r\n\"b\",\"2\"\r\n", "lumora", "before", msg::kInputPastEnd},
      {"empty line at end", "\"a\",\"1\",\"\"\r\n\r\n", "lumora", "before", msg::kInputPastEnd},
      {"blanks at end", "\"a\",\"1\",\"\"\r\n  ", "lumora", "before", msg::kInputPastEnd},
      // ...but not when the match came first: the records after it are not read.
      {"match before short", "\"lumora\",\"1\",\"\"\r\n\"b\"\r\n", "lumora", "1", ""},
      {"the key is the name only", "\"x\",\"lumora\",\"lumora\"\r\n", "lumora", "before", ""},
      {"empty key", "\"\",\"v\",\"\"\r\n", "", "v", ""},
  };
  fs::create_directory("DAT");
  for (const auto& c : cases) {
    write_bytes("DAT/PARAMBAS.DAT", c.parambas);
    // The starting text tells an untouched result from an empty value: a key that is not found
    // leaves "before", while a stored empty value replaces it with "".
    std::string result = "before";
    EXPECT_EQ(error_of([&] { get_parameter("dat\\", c.key, result); }), c.error) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_TRUE(channels_free()) << c.what;
  }
}

TEST_F(InstallationFiles, GetParameterMissingFiles) {
  std::string result = "kept";
  // The two messages depend on the order here: without _dat the path is what is missing, and once
  // the folder exists it is the file.
  EXPECT_EQ(error_of([&] { get_parameter("_dat\\", "lumora", result); }), msg::kPathNotFound);
  fs::create_directory("_dat");
  EXPECT_EQ(error_of([&] { get_parameter("_dat\\", "lumora", result); }), msg::kFileNotFound);
  EXPECT_EQ(result, "kept");
  EXPECT_TRUE(channels_free());
}

TEST_F(InstallationFiles, WholeInstallationOnADrive) {
  // This folder stands in for drive C: through DOS_DRIVE_C, which must be set before the lookup.
  // The names on disk are upper case while path.dat says inst, so the match has to ignore case.
  const std::string drive = (scratch_.path() / "C").string();
  fs::create_directories(drive + "/INST/_DAT");
  write_bytes(drive + "/INST/_DAT/PARAMBAS.DAT", "\"ekdosi\",\"3.8\",\"\"\r\n\"lumora\",\"1\",\"\"\r\n");
  write_bytes("path.dat", "\"C:\\inst\\\"\r\n");
  ::setenv("DOS_DRIVE_C", drive.c_str(), 1);
  const Installation installation = find_installation();
  EXPECT_EQ(installation.root, "C:\\inst\\");
  std::string lumora;
  get_parameter(installation.data_folder, "lumora", lumora);
  EXPECT_EQ(lumora, "1");
  std::string missing;
  // A key that no record holds is no error and leaves the string as it was, here empty.
  get_parameter(installation.data_folder, "diefth", missing);
  EXPECT_EQ(missing, "");
  ::unsetenv("DOS_DRIVE_C");
}

TEST_F(InstallationFiles, ChannelsInUseByTheCallerAreNotTaken) {
  write_bytes("path.dat", "\"R\\\"\r\n");
  write_bytes("mine.dat", "\"x\"\r\n");
  // Occupies low and high channel numbers, so a lookup that used one of them would clash with the
  // caller's file.
  for (int channel : {1, 2, 253}) open_file("mine.dat", channel, FileMode::reading);
  EXPECT_EQ(get_root(), "R\\");
  // The caller's channel must still be open at its first field after the lookup has opened and
  // closed its own.
  EXPECT_EQ(read_field(253), "x");
  close_file();
}

}  // namespace
