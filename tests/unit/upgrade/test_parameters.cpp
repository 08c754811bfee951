/*
 * Runs set_parameter and update_parameters on files in a scratch installation and compares file
 * bytes, error messages and command lines. The fixture names the parameter file and the work file;
 * a case writes its input, makes the call, then looks at what was left on disk. After a successful
 * set_parameter the work file is gone, and after a failed one the parameter file still has its old
 * bytes. The update tests add a release file in the temporary folder and pass a recording runner,
 * so the deletion of archives is checked as text and no archive is needed.
 */
#include "upgrade/parameters.h"

#include <gtest/gtest.h>

#include "common/host/error.h"
#include "common/install/install.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "tests/unit/upgrade/upgrade_fixture.h"

namespace {

using namespace std::string_literals;

// Both paths are spelled in lower case, so on a host that tells case apart they do not match a
// file stored in capitals. The work file lies in the temporary folder and the parameter file in
// the data folder, which lets a test remove one folder and keep the other.
class SetParameter : public UpgradeTest {
 protected:
  fs::path parameter_file() const { return data() / "parambas.dat"; }
  fs::path work_file() const { return temporary() / "parambas.tmp"; }
};

TEST_F(SetParameter, RewritesEveryRecordQuotedAndSetsEveryRecordOfTheName) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  // Each row gives the whole file before and after, so a lost or added byte shows. In the row of
  // four fields the nine fields regroup as a,b,c then d,ekdosi,1 then r,x,y: "ekdosi" is now a
  // second field, no longer a name, and the "1" after it stays. Rows without a match are still
  // rewritten with quotes, and unquoted fields lose the blanks around them.
  const Case cases[] = {
      {"mixed quoting", "ekdosi,3.7,\"release\"\r\n\"diefth\", C:\\DOWN\\ ,  archives  \r\n",
       "\"ekdosi\",\"3.8\",\"release\"\r\n\"diefth\",\"C:\\DOWN\\\",\"archives\"\r\n"},
      {"two records of the name", "\"ekdosi\",\"1\",\"\"\r\n\"lumora\",\"1\",\"x\"\r\n\"ekdosi\",\"2\",\"\"\r\n",
       "\"ekdosi\",\"3.8\",\"\"\r\n\"lumora\",\"1\",\"x\"\r\n\"ekdosi\",\"3.8\",\"\"\r\n"},
      {"names that differ in case or blanks",
       "\"Ekdosi\",\"1\",\"\"\r\n\"ekdosi \",\"1\",\"\"\r\n\" ekdosi\",\"1\",\"\"\r\n\"EKDOSI\",\"1\",\"\"\r\n",
       "\"Ekdosi\",\"1\",\"\"\r\n\"ekdosi \",\"1\",\"\"\r\n\" ekdosi\",\"1\",\"\"\r\n\"EKDOSI\",\"1\",\"\"\r\n"},
      // Fields go in threes whatever the lines: the record of four fields shifts the rest.
      {"a record of four fields", "\"a\",\"b\",\"c\",\"d\"\r\n\"ekdosi\",\"1\",\"r\"\r\n\"x\",\"y\"\r\n",
       "\"a\",\"b\",\"c\"\r\n\"d\",\"ekdosi\",\"1\"\r\n\"r\",\"x\",\"y\"\r\n"},
      {"an empty file", "", ""},
      {"no record of the name", "lumora,0,\r\ndiefth,C:\\DOWN\\,\r\n",
       "\"lumora\",\"0\",\"\"\r\n\"diefth\",\"C:\\DOWN\\\",\"\"\r\n"},
      {"no line end after the last field", "\"ekdosi\",\"1\",\"r\"", "\"ekdosi\",\"3.8\",\"r\"\r\n"},
      {"data ends at the first 1Ah", "\"ekdosi\",\"1\",\"r\"\r\n\x1a\"x\",\"y\",\"z\"\r\n",
       "\"ekdosi\",\"3.8\",\"r\"\r\n"},
      {"quoted fields holding commas and line ends", "\"ekdosi\",\"1\",\"a, b\r\nc\"\r\n",
       "\"ekdosi\",\"3.8\",\"a, b\r\nc\"\r\n"},
      // A double quote can stand only inside an unquoted field; written bare it reads back.
      {"a double quote in an unquoted remark", "ekdosi,1,say \"hi\" twice\r\n",
       "\"ekdosi\",\"3.8\",say \"hi\" twice\r\n"},
      {"Greek bytes pass as they are", "\"ekdosi\",\"1\",\"\x84\x8a\x83\x8e\x91\x88\"\r\n",
       "\"ekdosi\",\"3.8\",\"\x84\x8a\x83\x8e\x91\x88\"\r\n"},
  };
  for (const Case& c : cases) {
    write_bytes(parameter_file(), c.before);
    set_parameter(installation(), "ekdosi", "3.8");
    EXPECT_EQ(read_bytes(parameter_file()), c.after) << c.what;
    EXPECT_FALSE(fs::exists(work_file())) << c.what;
  }
}

TEST_F(SetParameter, SetsTheValueAsItIs) {
  // Blanks at the ends and a comma survive a reading only inside quotes, so these values show that
  // the new value is quoted and not trimmed. The last one holds bytes above 7Fh.
  const std::string values[] = {"", "  3.8  ", "3.8, final", "\x80\x81\xfe"s};
  for (const std::string& value : values) {
    write_bytes(parameter_file(), "\"ekdosi\",\"1\",\"r\"\r\n");
    set_parameter(installation(), "ekdosi", value);
    // Reading back through a record channel checks what a later reader gets, not the spelling in
    // the file. The end of the file after three fields proves that the value with a comma did not
    // split in two, and the close frees channel 1 for the next round.
    open_file(kRoot + "_dat\\parambas.dat", 1, FileMode::reading);
    EXPECT_EQ(read_field(1), "ekdosi");
    EXPECT_EQ(read_field(1), value);
    EXPECT_EQ(read_field(1), "r");
    EXPECT_TRUE(at_end(1));
    close_file(1);
  }
}

TEST_F(SetParameter, KeepsTheSpellingOfTheParameterFile) {
  write_bytes(data() / "PARAMBAS.DAT", "\"ekdosi\",\"1\",\"r\"\r\n");
  set_parameter(installation(), "ekdosi", "3.8");
  EXPECT_EQ(read_bytes(data() / "PARAMBAS.DAT"), "\"ekdosi\",\"3.8\",\"r\"\r\n");
  // Where the file system tells case apart, a rewrite under the lower-case name would leave two
  // parameter files side by side, the old one in capitals among them.
  EXPECT_FALSE(fs::exists(parameter_file()));
  EXPECT_FALSE(fs::exists(work_file()));
}

TEST_F(SetParameter, AFailureLeavesTheParameterFileAsItWas) {
  struct Case {
    const char* what;
    std::string before;
    bool temporary_folder;
    std::string_view error;
    std::string work_file;  // what the work file holds after the report has closed it
  };
  const std::string complete = "\"ekdosi\",\"1\",\"r\"\r\n";
  // A record reaches the work file only once its three fields are read. In the first row the
  // complete record is already there with 3.8 when the third field of "diefth" is missing, so the
  // work file ends after one record. The empty line counts as one empty field, and the read of the
  // second field then fails. With "ekdosi" alone nothing has been written yet.
  const Case cases[] = {
      {"a short last record", complete + "\"diefth\",\"C:\\DOWN\\\"\r\n", true, msg::kInputPastEnd,
       "\"ekdosi\",\"3.8\",\"r\"\r\n"},
      {"an empty line at the end", complete + "\r\n", true, msg::kInputPastEnd, "\"ekdosi\",\"3.8\",\"r\"\r\n"},
      {"one field only", "ekdosi", true, msg::kInputPastEnd, ""},
      {"no temporary folder", complete, false, msg::kPathNotFound, ""},
  };
  for (const Case& c : cases) {
    // Starting from an empty root keeps the work file of the previous failure from being taken for
    // this one's, and leaves the temporary folder missing where the case asks for that.
    fs::remove_all(root_folder());
    fs::create_directories(data());
    if (c.temporary_folder) fs::create_directories(temporary());
    write_bytes(parameter_file(), c.before);
    EXPECT_EQ(error_of([&] { set_parameter(installation(), "ekdosi", "3.8"); }), c.error) << c.what;
    close_all_channels_quietly();  // as the fatal report does
    EXPECT_EQ(read_bytes(parameter_file()), c.before) << c.what;
    if (c.temporary_folder) {
      EXPECT_EQ(read_bytes(work_file()), c.work_file) << c.what;
    }
  }
}

// The missing work file shows that the parameter file is opened first: a failure there must come
// before anything is created. The two errors tell a missing file from a missing folder, and
// neither may leave a new, empty parameter file behind.
TEST_F(SetParameter, WritesNoWorkFileWithoutAParameterFile) {
  struct Case {
    const char* what;
    bool data_folder;
    std::string_view error;
  };
  const Case cases[] = {{"no parameter file", true, msg::kFileNotFound}, {"no data folder", false, msg::kPathNotFound}};
  for (const Case& c : cases) {
    fs::remove_all(data());
    if (c.data_folder) fs::create_directories(data());
    EXPECT_EQ(error_of([&] { set_parameter(installation(), "ekdosi", "3.8"); }), c.error) << c.what;
    close_all_channels_quietly();
    EXPECT_FALSE(fs::exists(work_file())) << c.what;
    EXPECT_FALSE(fs::exists(parameter_file())) << c.what;
  }
}

// ---- update_parameters ---------------------------------------------------------------

class UpdateParameters : public SetParameter {
 protected:
  std::string ekdosi() {
    // Starting from "(none)" means that an empty result can only have been set by get_parameter,
    // which the cases with an empty release string rely on.
    std::string value = "(none)";
    get_parameter(kRoot + "_dat\\", "ekdosi", value);
    return value;
  }
};

TEST_F(UpdateParameters, RecordsTheFirstFieldOfTheReleaseFile) {
  struct Case {
    std::string release_file;
    std::string release;
  };
  const Case cases[] = {
      {"\"3.8\"\r\n", "3.8"},
      {"\"3.8\",\"2024-05-01\",\"notes\"\r\n\"more\"\r\n", "3.8"},
      {"  3.8 , build 7\r\n", "3.8"},
      {"3.8", "3.8"},
      {"\r\n", ""},  // an empty first line: the empty release string
      {"\"\"\r\n\"3.8\"\r\n", ""},
  };
  for (const Case& c : cases) {
    write_bytes(temporary() / "elvorthm.tmp", c.release_file);
    // The old release 3.7 differs from each expected value, so a call that records nothing fails
    // the case.
    write_bytes(parameter_file(), "\"ekdosi\",\"3.7\",\"release\"\r\n");
    RecordingRunner recorded;
    update_parameters(installation(), recorded.runner());
    EXPECT_EQ(ekdosi(), c.release) << c.release_file;
    EXPECT_EQ(read_bytes(temporary() / "elvorthm.tmp"), c.release_file) << "the release file stays";
  }
}

TEST_F(UpdateParameters, StopsWithoutTouchingTheParameterFileWhenTheReleaseFileFails) {
  struct Case {
    const char* what;
    bool temporary_folder;
    const char* release_file;  // nullptr: none
    std::string_view error;
  };
  const Case cases[] = {
      {"no temporary folder", false, nullptr, msg::kPathNotFound},
      {"no release file", true, nullptr, msg::kFileNotFound},
      {"a release file without a field", true, "", msg::kInputPastEnd},
      {"a release file of blanks", true, "   ", msg::kInputPastEnd},
      {"a release file that ends at once", true, "\x1a\"3.8\"\r\n", msg::kInputPastEnd},
  };
  // The fields stand without quotes on purpose: a rewrite would quote them, so even one that kept
  // the values would change the bytes.
  const std::string before = "ekdosi,3.7,release\r\n";
  for (const Case& c : cases) {
    // Drops the release file of the previous case as well as the folder; otherwise the rows
    // without a folder or a file would find the old one.
    fs::remove_all(temporary());
    if (c.temporary_folder) fs::create_directories(temporary());
    if (c.release_file) write_bytes(temporary() / "elvorthm.tmp", c.release_file);
    write_bytes(parameter_file(), before);
    RecordingRunner recorded;
    EXPECT_EQ(error_of([&] { update_parameters(installation(), recorded.runner()); }), c.error) << c.what;
    close_all_channels_quietly();
    EXPECT_EQ(read_bytes(parameter_file()), before) << c.what;
    EXPECT_FALSE(fs::exists(work_file())) << c.what;
    EXPECT_TRUE(recorded.lines.empty()) << c.what;
  }
}

TEST_F(UpdateParameters, DeletesTheArchivesInTheFolderThatDiefthNames) {
  struct Case {
    const char* what;
    std::string parameters;
    std::vector<std::string> lines;
    std::string_view error = "";
  };
  const std::string long_folder = "C:\\" + std::string(109, 'D') + "\\";  // 113 bytes
  // The length is judged before the characters: the row that is both too long and holds "|" ends
  // with the error, not with the message on the screen. A blank in front of the folder stays
  // outside the quotes.
  const Case cases[] = {
      {"a folder", "diefth,C:\\DOWN\\,\r\n", {"del C:\\DOWN\\???.zip"}},
      {"no diefth: the current folder", "lumora,1,\r\n", {"del ???.zip"}},
      {"an empty parameter file", "", {"del ???.zip"}},
      {"no trailing backslash", "diefth,C:\\DOWN,\r\n", {"del C:\\DOWN???.zip"}},
      {"the first record counts", "\"diefth\",\"A:\\\",\"\"\r\n\"diefth\",\"B:\\\",\"\"\r\n", {"del A:\\???.zip"}},
      {"the name in capitals is another", "Diefth,C:\\DOWN\\,\r\n", {"del ???.zip"}},
      {"blanks inside the quotes stay", "\"diefth\",\" C:\\DOWN\\\",\"\"\r\n", {"del  C:\\DOWN\\???.zip"}},
      {"the longest folder", "diefth," + long_folder + ",\r\n", {"del " + long_folder + "???.zip"}},
      {"a folder too long", "diefth,C:\\" + std::string(110, 'D') + "\\,\r\n", {}, msg::kIllegalFunctionCall},
      {"too long, and command syntax too",
       "diefth,C:\\|" + std::string(110, 'D') + "\\,\r\n",
       {},
       msg::kIllegalFunctionCall},
      // Bytes that DOS names may hold are no command syntax.
      {"a Greek folder", "diefth," + to_cp737("C:\\ΛΗΨΕΙΣ\\") + ",\r\n", {to_cp737("del C:\\ΛΗΨΕΙΣ\\???.zip")}},
      {"a relative folder", "diefth,..\\zip&1%\\,\r\n", {"del ..\\zip&1%\\???.zip"}},
      // A folder that holds a blank is quoted, mask and all, so that it stays one word.
      {"a folder with a blank", "diefth,/srv/my zips/,\r\n", {"del \"/srv/my zips/???.zip\""}},
      {"a blank in front and one inside", "\"diefth\",\" C:\\MY ZIPS\\\",\"\"\r\n", {"del  \"C:\\MY ZIPS\\???.zip\""}},
  };
  for (const Case& c : cases) {
    write_bytes(temporary() / "elvorthm.tmp", "\"3.8\"\r\n");
    // The "ekdosi" record goes in front of each case, so the release has a record to land in; the
    // rows that lack "diefth" still rewrite the file.
    write_bytes(parameter_file(), "ekdosi,3.7,\r\n" + c.parameters);
    RecordingRunner recorded;
    EXPECT_EQ(error_of([&] { update_parameters(installation(), recorded.runner()); }), c.error) << c.what;
    EXPECT_EQ(recorded.lines, c.lines) << c.what;
    EXPECT_EQ(ekdosi(), "3.8") << c.what << ": the release is recorded before the archives go";
  }
}

TEST_F(UpdateParameters, LeavesTheArchivesWhereDiefthHoldsCommandSyntax) {
  const std::string values[] = {"C:\\DOWN\\|rm", "C:\\DOWN\\ >list.txt ", "C:\\DO\"WN\\", "C:\\DOWN\\\x0d"};
  for (const std::string& value : values) {
    // A fresh console for each value, so that the message of the previous round cannot satisfy the
    // check.
    use_memory_console(ScreenKind::graphics, "ELVOR038");
    write_bytes(temporary() / "elvorthm.tmp", "\"3.8\"\r\n");
    // The record writer chooses the quoting, since these values hold a double quote, a carriage
    // return or a blank at the end that hand-written bytes would have to get right.
    open_file(kRoot + "_dat\\parambas.dat", 1, FileMode::writing);
    write_record(1, {"ekdosi", "3.7", ""});
    write_record(1, {"diefth", value, ""});
    close_file(1);
    RecordingRunner recorded;
    // Called without error_of: unlike a folder that is too long, a refused folder does not end the
    // update. It puts a message on the screen, runs no line, and the release stays recorded.
    update_parameters(installation(), recorded.runner());
    EXPECT_TRUE(recorded.lines.empty()) << value;
    EXPECT_TRUE(screen_shows(" Τα ???.zip δεν σβήστηκαν: άκυρος φάκελος diefth")) << value;
    EXPECT_EQ(ekdosi(), "3.8");
  }
}

}  // namespace
