#include <sys/resource.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/record_channels.h"
#include "common/record_format.h"
#include "tests/support/record_testing.h"
#include "tests/unit/common/record_test_helpers.h"
#include "tests/unit/test_support.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

class Records : public InScratchFolder {
 protected:
  void TearDown() override { close_all_channels_quietly(); }
};

const std::string kEnded = "";  // the reading ended with at_end true
const std::string kPastEnd(msg::kInputPastEnd);

// ---- Reading ---------------------------------------------------------------------------

struct ReadCase {
  std::string bytes;
  std::vector<std::string> fields;
  std::string stopped_by;
};

// Bytes as they may stand in a record file and what reading them field by field until
// at_end gives.
const std::vector<ReadCase>& read_cases() {
  static const std::vector<ReadCase> cases = {
      {"\"A\",\"BC\",\"\"\r\n", {"A", "BC", ""}, kEnded},
      {"\"\"\r\n", {""}, kEnded},
      // Blanks: skipped and trimmed unquoted, kept between quotes.
      {"  ab  ,", {"ab"}, kEnded},
      {"\"  ab  \",", {"  ab  "}, kEnded},
      {"a b,c", {"a b", "c"}, kEnded},
      {"ab  \r\ncd", {"ab", "cd"}, kEnded},
      // Commas and line ends inside quotes belong to the value.
      {"\"a,b\",\"c\r\nd\"\r\n", {"a,b", "c\r\nd"}, kEnded},
      // A quote inside quotes ends the value; the rest is the next field.
      {"\"a\"b\"\r\n", {"a", "b\""}, kEnded},
      {"\"say \"hi\" now\",x\r\n", {"say ", "hi\" now\"", "x"}, kEnded},
      // No line end after the last field.
      {"\"x\"", {"x"}, kEnded},
      {"x", {"x"}, kEnded},
      // An empty line after the last record is one more, empty field.
      {"\"x\"\r\n\r\n", {"x", ""}, kEnded},
      {"\r\n", {""}, kEnded},
      {",,", {"", ""}, kEnded},
      {",\r\n", {"", ""}, kEnded},
      // The end mark ends the data wherever it stands.
      {"\"a\"\r\n\x1A\"b\"\r\n", {"a"}, kEnded},
      {"\"ab\x1A" "cd\"\r\n", {"ab"}, kEnded},
      {"ab\x1A" "cd,", {"ab"}, kEnded},
      {"\x1A\"a\"", {}, kEnded},
      {"", {}, kEnded},
      // Blanks alone before the end are no field.
      {"\"a\"\r\n   ", {"a"}, kPastEnd},
      {"   \x1A\"a\"", {}, kPastEnd},
      {" ", {}, kPastEnd},
      // An LF that follows no CR is no line end.
      {"ab\ncd,ef", {"abcd", "ef"}, kEnded},
      {"\"a\"\n\"b\"", {"a", "b"}, kEnded},
      {"ab\n\rcd,e", {"abcd", "e"}, kEnded},
      {"ab\n\n\rcd,e", {"abcd", "e"}, kEnded},
      {"ab\n\r\rcd", {"ab", "cd"}, kEnded},
      {"ab\n\r\ncd,e", {"abcd", "e"}, kEnded},  // the LF after the dropped CR is dropped too
      {"ab\n\0\rcd"s, {"ab", "cd"}, kEnded},
      {"ab\r\r\ncd", {"ab", "", "cd"}, kEnded},
      {"ab\rcd", {"ab", "cd"}, kEnded},
      {"\"a\"\rb", {"a", "b"}, kEnded},
      {"\"a\"\n", {"a", ""}, kEnded},
      // NUL bytes are dropped, quoted or not.
      {"\"a\0b\"\r\n"s, {"ab"}, kEnded},
      {"a\0b\0,\0c"s, {"ab", "c"}, kEnded},
      // Tabs: removed at the start of an unquoted value only.
      {"\t\tab\t,", {"ab\t"}, kEnded},
      {"\"\tab\t\"", {"\tab\t"}, kEnded},
      {"  \t x,", {"x"}, kEnded},
      // Quotes in unquoted values stay, unless the value then begins with one.
      {"ab\"cd,", {"ab\"cd"}, kEnded},
      {"ab\"cd\"\r\n", {"ab\"cd\""}, kEnded},
      {"\t\"x y\"z,", {"x y"}, kEnded},
      {"\t\"ab", {"ab"}, kEnded},
      {"\t\"a\"b\"c,", {"a"}, kEnded},
      {"\t\"ab  \"x", {"ab  "}, kEnded},
      {"\t\"ab  ", {"ab"}, kEnded},
      // A quoted value that never closes runs to the end of data.
      {"\"abc", {"abc"}, kEnded},
      {"\"abc\r\n", {"abc\r\n"}, kEnded},
      // After the closing quote: blanks, then a comma, a line end or the next field.
      {"\"a\"  ,\"b\"", {"a", "b"}, kEnded},
      {"\"a\"  \r\n\"b\"", {"a", "b"}, kEnded},
      {"\"a\"x,y", {"a", "x", "y"}, kEnded},
      {"\"a\"\t,", {"a", "", }, kEnded},
      {"\"a\"   ", {"a"}, kEnded},
      // After the closing quote a CR goes alone when no LF follows it; any other byte
      // begins the next field.
      {"\"a\"\r\r\n", {"a", ""}, kEnded},
      {"\"a\"\r", {"a"}, kEnded},
      {"\"a\" x", {"a", "x"}, kEnded},
      {"\"\"x\"", {"", "x\""}, kEnded},
      {"\"a\"  \x1A,b", {"a"}, kEnded},
      {"\"a\"\r\n\n", {"a", ""}, kEnded},
      {" \"a\"", {"a"}, kEnded},
      {"\"\0\""s, {""}, kEnded},
      // Greek text in code page 737 passes unchanged.
      {"\"\x8F\xE0\x9E\xAB\",\x80\x81\r\n", {"\x8F\xE0\x9E\xAB", "\x80\x81"}, kEnded},
      // A NUL before a quote makes the field unquoted, and the quote then shrinks it.
      {"\0\"ab\"x"s, {"ab"}, kEnded},
      // Line ends and drops at the very end of the data.
      {"ab\r", {"ab"}, kEnded},
      {"ab\n", {"ab"}, kEnded},
      {"\n", {""}, kEnded},
      {"\n\rx", {"x"}, kEnded},
      {"ab\x1A\r\n", {"ab"}, kEnded},
      // Only blanks are trimmed at the end, so a tab keeps the blanks before it.
      {"a\tb  \t", {"a\tb  \t"}, kEnded},
      // Several fields, each construct once.
      {"\"ab\"\r\n\"cd\"\r\n", {"ab", "cd"}, kEnded},
      {"ab\r\ncd\r\n", {"ab", "cd"}, kEnded},
      {"\"a\0b\" ,cd"s, {"ab", "cd"}, kEnded},
      {"ab\n\rx,cd", {"abx", "cd"}, kEnded},
      {"\"ab\"  \r\ncd", {"ab", "cd"}, kEnded},
  };
  return cases;
}

TEST_F(Records, ReadsFieldsByteExact) {
  for (const auto& c : read_cases()) {
    const FieldsRead read = read_bytes_as_fields(c.bytes);
    EXPECT_EQ(read.fields, c.fields) << printable(c.bytes) << " gave " << printable(read.fields);
    EXPECT_EQ(read.stopped_by, c.stopped_by) << printable(c.bytes);
  }
}


TEST_F(Records, AtEndDoesNotMove) {
  write_bytes("a.dat", "\"x\"\r\n\r\n");
  open_file("a.dat", 3, FileMode::reading);
  EXPECT_FALSE(at_end(3));
  EXPECT_FALSE(at_end(3));
  EXPECT_EQ(read_field(3), "x");
  EXPECT_FALSE(at_end(3));  // only the empty line is left
  EXPECT_FALSE(at_end(3));
  EXPECT_EQ(read_field(3), "");
  EXPECT_TRUE(at_end(3));
  EXPECT_TRUE(at_end(3));
  EXPECT_EQ(error_of([] { read_field(3); }), kPastEnd);
  close_file(3);
}

TEST_F(Records, EmptyFileIsAtEndAtOnce) {
  write_bytes("empty.dat", "");
  open_file("empty.dat", 1, FileMode::reading);
  EXPECT_TRUE(at_end(1));
  EXPECT_EQ(error_of([] { read_field(1); }), kPastEnd);
  close_file(1);
}

// A line end, a quote, a NUL or an end mark that falls on the edge of the read buffer
// must read as one that does not: every case of the table is read again behind a record
// that fills the first buffer, with its bytes moved across the edge one by one.
TEST_F(Records, FieldsAcrossTheBufferEdge) {
  constexpr std::size_t kEdge = record_io::kBufferSize;
  for (const auto& c : read_cases()) {
    for (std::size_t shift = 0; shift <= c.bytes.size(); ++shift) {
      // The filler record ends `shift` bytes before the edge, so that many bytes of the
      // case stand in the first buffer.
      const std::string filler(kEdge - shift - 4, 'f');
      const FieldsRead read = read_bytes_as_fields("\"" + filler + "\"\r\n" + c.bytes);
      ASSERT_FALSE(read.fields.empty()) << printable(c.bytes) << " shift " << shift;
      EXPECT_EQ(read.fields[0], filler);
      EXPECT_EQ(std::vector<std::string>(read.fields.begin() + 1, read.fields.end()), c.fields)
          << printable(c.bytes) << " shift " << shift;
      EXPECT_EQ(read.stopped_by, c.stopped_by) << printable(c.bytes) << " shift " << shift;
    }
  }
}

// read_field takes a shortcut for a plain field whole in the buffer; whatever it meets
// must read as the reader of every form reads it: the same texts, the same position and
// buffer after each, the same end and the same failure. Each case is read at the start
// of a file, behind a few bytes, and with its bytes moved across the buffer's edge one
// by one, both as the end of the file and followed by more plain fields.
const std::vector<std::string>& shortcut_cases() {
  static const std::vector<std::string> cases = [] {
    std::vector<std::string> list;
    // Plain fields around the sizes of one block of the shortcut.
    for (std::size_t size : {0, 1, 14, 15, 16, 17, 33}) {
      const std::string text(size, 't');
      list.push_back("\"" + text + "\",\"x\"\r\n");
      list.push_back("\"" + text + "\"\r\n\"x\",");
      list.push_back("\"" + text + "\"\r\"x\",");            // CR without LF
      list.push_back("\"" + text + "\"\n\"x\",");            // lone LF
      list.push_back("\"" + text + "\" ,\"x\"  \r\n");       // blanks after the quote
      list.push_back("\"" + text + "\"y\"\r\n");             // a byte after the closing quote
      list.push_back("\"" + text + "\"");                    // incomplete last fields
      list.push_back("\"" + text + "\"\r");
      list.push_back("\"" + text);
      list.push_back(text + ",\"x\"\r\n");                   // unquoted
      list.push_back(" \"" + text + "\",");                  // a blank before the quote
    }
    // A quote or NUL inside, at each place of the block and just past it.
    for (std::size_t at : {0, 1, 5, 14, 15, 16, 17}) {
      const std::string before(at, 'q');
      list.push_back("\"" + before + "\"z\",\"x\"\r\n");
      list.push_back("\"" + before + '\0' + "z\",\"x\"\r\n");
      list.push_back("\"" + before + '\0' + "\",\"x\"\r\n");
      list.push_back("\"" + before + "\x1A" + "z\",\"x\"\r\n");
    }
    list.push_back("\"\x8F\xE0\x9E\xAB\",\x80\x81\r\n\"\xE0\",");  // code page 737 bytes
    list.push_back("\"a\",\x1A\"b\",");
    list.push_back("\"a\"\r\x1A\n\"b\",");
    list.push_back("\"a\"\r\r\n\"b\"\r\n");
    list.push_back("ab\n\rcd,\"e\",");
    list.push_back("\"\",\"\",,\r\n,\r\n\r\n");
    list.push_back("  ");
    return list;
  }();
  return cases;
}

// `bytes` bytes that read as fields on their own: one long field, or a few empty ones.
std::string leading_fields(std::size_t bytes) {
  static const char* const kShort[] = {"", ",", ",,", "\"\","};
  return bytes < 4 ? kShort[bytes] : "\"" + std::string(bytes - 4, 'm') + "\"\r\n";
}

// Reads the file on channel 1 with read_field and on channel 2 with read_any_field, step
// by step; empty when the two agree all the way, else what differed first.
std::string difference_between_readers(const std::string& file) {
  open_file(file, 1, FileMode::reading);
  open_file(file, 2, FileMode::reading);
  const record_io::Channel& fast = record_io::channels[1];
  const record_io::Channel& general = record_io::channels[2];
  std::string fast_text, general_text;
  for (int step = 0;; ++step) {
    const bool fast_end = at_end(1);
    if (fast_end != at_end(2)) return "at_end at field " + std::to_string(step);
    if (fast_end) break;
    const std::string fast_error = error_of([&] { read_field(1, fast_text); });
    const std::string general_error =
        error_of([&] { record_io::read_any_field(record_io::open_channel(2), general_text); });
    if (fast_error != general_error) return "failure at field " + std::to_string(step) + ": " + fast_error;
    if (!fast_error.empty()) break;
    if (fast_text != general_text) {
      return "field " + std::to_string(step) + ": <" + printable(fast_text) + "> <" + printable(general_text) + ">";
    }
    if (fast.position != general.position || fast.length != general.length) {
      return "position after field " + std::to_string(step);
    }
  }
  close_file();
  return "";
}

TEST_F(Records, TheShortcutReadsAsTheReaderOfEveryForm) {
  constexpr std::size_t kEdge = record_io::kBufferSize;
  for (const std::string& c : shortcut_cases()) {
    // Up to the bytes that the shortcut looks at past the end of the case.
    std::vector<std::size_t> leads = {0, 1, 2, 3, 100};
    for (std::size_t before = 0; before <= c.size() + 20; ++before) leads.push_back(kEdge - before);
    for (std::size_t lead : leads) {
      for (const std::string& after : {std::string(), std::string("\"p\",\"q\"\r\n\"r\"\r\n")}) {
        write_bytes("input.dat", leading_fields(lead) + c + after);
        EXPECT_EQ(difference_between_readers("input.dat"), "")
            << printable(c) << " behind " << lead << " bytes, then " << printable(after);
        close_all_channels_quietly();
      }
    }
  }
}

TEST_F(Records, LongFieldsHaveNoLimit) {
  const std::string big(300000, 'q');
  write_bytes("big.dat", "\"" + big + "\"," + big + "\r\n\"" + big);
  const FieldsRead read = read_all_fields("big.dat");
  ASSERT_EQ(read.fields.size(), 3u);
  for (const auto& field : read.fields) EXPECT_EQ(field, big);
}

TEST_F(Records, TwoReadersOfOneFileKeepTheirOwnPositions) {
  write_bytes("a.dat", "\"1\",\"2\",\"3\"\r\n");
  open_file("a.dat", 1, FileMode::reading);
  open_file("A.DAT", 2, FileMode::reading);
  EXPECT_EQ(read_field(1), "1");
  EXPECT_EQ(read_field(1), "2");
  EXPECT_EQ(read_field(2), "1");
  EXPECT_EQ(read_field(1), "3");
  EXPECT_TRUE(at_end(1));
  EXPECT_FALSE(at_end(2));
  close_file();
}

// ---- Writing ---------------------------------------------------------------------------

TEST_F(Records, WritesRecordsByteExact) {
  struct Case {
    std::vector<std::string> fields;
    std::string bytes;
  };
  const Case cases[] = {
      {{"A", "BC", ""}, "\"A\",\"BC\",\"\"\r\n"},
      {{""}, "\"\"\r\n"},
      {{"x"}, "\"x\"\r\n"},
      {{"  a b  ", "c,d", "e\r\nf"}, "\"  a b  \",\"c,d\",\"e\r\nf\"\r\n"},
      {{"\x8F\xE0"}, "\"\x8F\xE0\"\r\n"},
      // A text with a double quote is written bare, so that it reads back as one field.
      {{"ab\"cd"}, "ab\"cd\r\n"},
      {{"1", "a\"b\t", "2"}, "\"1\",a\"b\t,\"2\"\r\n"},
  };
  for (const auto& c : cases) {
    open_file("out.dat", 1, FileMode::writing);
    write_record(1, std::span<const std::string>(c.fields));
    close_file(1);
    EXPECT_EQ(read_bytes("out.dat"), c.bytes) << printable(c.fields);
  }
  open_file("out.dat", 1, FileMode::writing);
  write_record(1, {"A", "BC", ""});
  write_record(1, {"d"});
  close_file(1);
  EXPECT_EQ(read_bytes("out.dat"), "\"A\",\"BC\",\"\"\r\n\"d\"\r\n");
}

TEST_F(Records, WrittenRecordsReadBack) {
  const std::vector<std::vector<std::string>> records = {
      {"A", "BC", ""}, {"  lead", "trail  ", " both "}, {"c,d", "e\r\nf", "\n"}, {"q\"uote", "\t\"x"}};
  open_file("round.dat", 7, FileMode::writing);
  for (const auto& record : records) write_record(7, std::span<const std::string>(record));
  close_file(7);
  std::vector<std::string> expected;
  for (const auto& record : records) expected.insert(expected.end(), record.begin(), record.end());
  expected[expected.size() - 1] = "x";  // a leading tab and quote cannot survive either way
  EXPECT_EQ(read_all_fields("round.dat"), (FieldsRead{expected, kEnded}));
}

TEST_F(Records, OpeningForWritingEmptiesTheFile) {
  write_bytes("old.dat", "\"old\"\r\n");
  open_file("old.dat", 1, FileMode::writing);
  close_file(1);
  EXPECT_EQ(read_bytes("old.dat"), "");
  open_file("new.dat", 1, FileMode::writing);
  close_file(1);
  EXPECT_TRUE(fs::exists("new.dat"));
  EXPECT_EQ(read_bytes("new.dat"), "");
}

// A work file is written over where it stands and cut after its last byte when it is
// closed, however it is closed; every other file is emptied at the open. Either way the
// file ends with the run's bytes alone.
TEST_F(Records, AWorkFileIsWrittenOverInPlaceAndCutAtItsClose) {
  const std::string old_bytes(200000, 'o');
  struct Case {
    const char* what;
    FileUse use;
    int records;
    std::function<void()> close;
  };
  const Case cases[] = {
      {"work file, close_file(n)", FileUse::work_file, 3, [] { close_file(1); }},
      {"work file, close_file()", FileUse::work_file, 3, [] { close_file(); }},
      {"work file, quiet close", FileUse::work_file, 3, [] { close_all_channels_quietly(); }},
      {"work file, nothing written", FileUse::work_file, 0, [] { close_file(1); }},
      {"work file, longer than before", FileUse::work_file, 30000, [] { close_file(1); }},
      {"new copy", FileUse::new_copy, 3, [] { close_file(1); }},
      {"record file", FileUse::record_file, 3, [] { close_file(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes("work.tmp", old_bytes);
    const auto inode_before = [] {
      struct stat info {};
      ::stat("work.tmp", &info);
      return info.st_ino;
    }();
    open_file("work.tmp", 1, FileMode::writing, c.use);
    // Only a work file keeps its old bytes while it is open: nothing reads it then.
    EXPECT_EQ(fs::file_size("work.tmp"), c.use == FileUse::work_file ? old_bytes.size() : 0u);
    std::string expected;
    for (int i = 0; i < c.records; ++i) {
      write_record(1, {std::to_string(i)});
      expected += "\"" + std::to_string(i) + "\"\r\n";
    }
    c.close();
    EXPECT_EQ(read_bytes("work.tmp"), expected);
    struct stat after {};
    ASSERT_EQ(::stat("work.tmp", &after), 0);
    EXPECT_EQ(after.st_ino, inode_before) << "the file was made anew";
  }
}

// A work file whose writing fails part way (here at a file size limit, as on a full
// disk) is cut where its bytes end: none of the previous run's stays behind them.
void fail_part_way_through_a_work_file() {
  write_bytes("work.tmp", std::string(3000, 'o'));
  struct rlimit limit {};
  limit.rlim_cur = limit.rlim_max = 1000;
  ::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  open_file("work.tmp", 1, FileMode::writing, FileUse::work_file);
  const std::string error = error_of([] { write_record(1, {std::string(100000, 'n')}); });
  const std::string bytes = read_bytes("work.tmp");
  std::exit(error == msg::kDiskFull && bytes == "\"" + std::string(999, 'n') ? 0 : 1);
}

TEST_F(Records, AWorkFileThatFailsPartWayKeepsNoOldByte) {
  EXPECT_EXIT(fail_part_way_through_a_work_file(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Records, AClosedFileHoldsEveryByte) {
  // Far more than one buffer, so that part of it goes out before the close.
  std::string expected;
  open_file("many.dat", 1, FileMode::writing);
  for (int i = 0; i < 20000; ++i) {
    const std::string field = std::to_string(i);
    write_record(1, {field, "profile"});
    expected += "\"" + field + "\",\"profile\"\r\n";
  }
  close_file(1);
  EXPECT_EQ(read_bytes("many.dat"), expected);

  const std::string huge(200000, 'h');
  open_file("huge.dat", 2, FileMode::writing);
  write_record(2, {"a"});
  write_record(2, {huge});
  write_record(2, {"b"});
  close_all_channels_quietly();
  EXPECT_EQ(read_bytes("huge.dat"), "\"a\"\r\n\"" + huge + "\"\r\n\"b\"\r\n");
}

// ---- Appending -------------------------------------------------------------------------

TEST_F(Records, AppendingFollowsTheOldData) {
  struct Case {
    std::string before;
    std::string after;
  };
  const std::string long_data(200, 'L');
  const Case cases[] = {
      {"", "\"n\"\r\n"},
      {"\"a\"\r\n", "\"a\"\r\n\"n\"\r\n"},
      {"\"a\"", "\"a\"\"n\"\r\n"},
      // A trailing end mark is written over.
      {"\"a\"\r\n\x1A", "\"a\"\r\n\"n\"\r\n"},
      {"\"a\"\r\n\x1A\x1A\x1A", "\"a\"\r\n\"n\"\r\n"},
      // So is one within the last 128 bytes; what stood behind it was never data.
      {"\"a\"\r\n\x1A" + std::string(100, 'z'), "\"a\"\r\n\"n\"\r\n"},
      // One further back is not looked for: the records go after the last byte.
      {"\"a\"\r\n\x1A" + long_data, "\"a\"\r\n\x1A" + long_data + "\"n\"\r\n"},
      {"\"" + long_data + "\"\r\n\x1A", "\"" + long_data + "\"\r\n\"n\"\r\n"},
      // The edge: the first of the last 128 bytes is looked at, the one before it is not.
      {"\"a\"\r\n\x1A" + std::string(127, 'z'), "\"a\"\r\n\"n\"\r\n"},
      {"\"a\"\r\n\x1A" + std::string(128, 'z'), "\"a\"\r\n\x1A" + std::string(128, 'z') + "\"n\"\r\n"},
      // Of several end marks the first within the last 128 bytes counts.
      {"\"a\"\r\n\x1A" "b\x1A", "\"a\"\r\n\"n\"\r\n"},
      {"\x1A" + long_data + "\x1A" "b\x1A", "\x1A" + long_data + "\"n\"\r\n"},
  };
  for (const auto& c : cases) {
    if (!c.before.empty()) write_bytes("app.dat", c.before);
    open_file("app.dat", 1, FileMode::appending);
    write_record(1, {"n"});
    close_file(1);
    EXPECT_EQ(read_bytes("app.dat"), c.after) << printable(c.before);
    fs::remove("app.dat");
  }
}

TEST_F(Records, AppendingARecordOfAnySizeOverAnEndMark) {
  // Records that fit the buffer, fill it, or go past it straight to the file.
  for (std::size_t size : {std::size_t{10}, record_io::kBufferSize - 10, record_io::kBufferSize,
                           3 * record_io::kBufferSize}) {
    write_bytes("app.dat", "\"a\"\r\n\x1Azzzzzzzz");
    const std::string field(size, 'n');
    open_file("app.dat", 1, FileMode::appending);
    write_record(1, {field});
    write_record(1, {"end"});
    close_file(1);
    EXPECT_EQ(read_bytes("app.dat"), "\"a\"\r\n\"" + field + "\"\r\n\"end\"\r\n") << size;
  }
}

TEST_F(Records, AppendingNothingLeavesTheFile) {
  const std::string before = "\"a\"\r\n\x1Azz";
  write_bytes("app.dat", before);
  open_file("app.dat", 1, FileMode::appending);
  close_file(1);
  EXPECT_EQ(read_bytes("app.dat"), before);
}

TEST_F(Records, AppendedRecordsReadAfterTheOldOnes) {
  write_bytes("app.dat", "\"a\",\"b\"\r\n\x1A");
  open_file("app.dat", 1, FileMode::appending);
  write_record(1, {"c", "d"});
  close_file(1);
  EXPECT_EQ(read_all_fields("app.dat"), (FieldsRead{{"a", "b", "c", "d"}, kEnded}));
}

// ---- Channels and modes ----------------------------------------------------------------

TEST_F(Records, ChannelNumbersRunFrom1To255) {
  write_bytes("a.dat", "\"x\"\r\n");
  for (int channel : {0, -1, 256, 1000}) {
    EXPECT_EQ(error_of([&] { open_file("a.dat", channel, FileMode::reading); }), msg::kBadFileNameOrNumber)
        << channel;
    EXPECT_EQ(error_of([&] { read_field(channel); }), msg::kBadFileNameOrNumber) << channel;
    EXPECT_EQ(error_of([&] { write_record(channel, {"x"}); }), msg::kBadFileNameOrNumber) << channel;
    EXPECT_EQ(error_of([&] { at_end(channel); }), msg::kBadFileNameOrNumber) << channel;
  }
  for (int channel : {1, 128, 255}) {
    open_file("a.dat", channel, FileMode::reading);
    EXPECT_EQ(read_field(channel), "x");
    close_file(channel);
  }
}

TEST_F(Records, OperationsOnTheWrongChannelState) {
  write_bytes("r.dat", "\"x\"\r\n");
  open_file("r.dat", 1, FileMode::reading);
  open_file("w.dat", 2, FileMode::writing);
  open_file("p.dat", 3, FileMode::appending);
  struct Case {
    const char* what;
    std::function<void()> operation;
    std::string_view message;
  };
  const Case cases[] = {
      {"read, not open", [] { read_field(9); }, msg::kBadFileNameOrNumber},
      {"write, not open", [] { write_record(9, {"a"}); }, msg::kBadFileNameOrNumber},
      {"at_end, not open", [] { at_end(9); }, msg::kBadFileNameOrNumber},
      {"write to reading", [] { write_record(1, {"a"}); }, msg::kBadFileMode},
      {"read from writing", [] { read_field(2); }, msg::kInputPastEnd},
      {"read from appending", [] { read_field(3); }, msg::kInputPastEnd},
      {"at_end of writing", [] { at_end(2); }, msg::kBadFileMode},
      {"at_end of appending", [] { at_end(3); }, msg::kBadFileMode},
      {"channel in use", [] { open_file("other.dat", 1, FileMode::writing); }, msg::kFileAlreadyOpen},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.operation), c.message) << c.what;
  close_file(9);  // not open: passed over
  close_file();
  EXPECT_EQ(error_of([] { read_field(1); }), msg::kBadFileNameOrNumber);
  EXPECT_FALSE(fs::exists("other.dat"));
}

TEST_F(Records, AFileOpenTwiceOnlyForReading) {
  struct Case {
    FileMode first;
    const char* second_name;
    FileMode second;
    bool allowed;
  };
  const Case cases[] = {
      {FileMode::reading, "a.dat", FileMode::reading, true},
      {FileMode::reading, "A.DAT", FileMode::reading, true},
      {FileMode::reading, "a.dat", FileMode::writing, false},
      {FileMode::reading, "A.Dat", FileMode::appending, false},
      {FileMode::writing, "a.dat", FileMode::reading, false},
      {FileMode::appending, "a.dat", FileMode::reading, false},
      {FileMode::writing, "a.dat", FileMode::appending, false},
      {FileMode::appending, "a.dat", FileMode::appending, false},
      // The same file under another name is still the same file.
      {FileMode::reading, "hard.dat", FileMode::writing, false},
      {FileMode::reading, "hard.dat", FileMode::reading, true},
  };
  for (const auto& c : cases) {
    // A file opened for writing under one of two names is made anew: the link goes
    // with each case.
    fs::remove("a.dat");
    fs::remove("hard.dat");
    write_bytes("a.dat", "\"keep\"\r\n");
    ASSERT_EQ(::link("a.dat", "hard.dat"), 0);
    open_file("a.dat", 1, c.first);
    const std::string error = error_of([&] { open_file(c.second_name, 2, c.second); });
    EXPECT_EQ(error, c.allowed ? "" : std::string(msg::kFileAlreadyOpen)) << c.second_name;
    close_file();
    if (!c.allowed && c.first == FileMode::reading) {
      EXPECT_EQ(read_bytes("a.dat"), "\"keep\"\r\n") << "a refused opening must not empty the file";
    }
  }
}

TEST_F(Records, OpenFailures) {
  fs::create_directory("folder");
  write_bytes("file.dat", "\"x\"\r\n");
  fs::create_symlink("nowhere.dat", "dangling.dat");
  const std::string long_name(300, 'n');
  const std::string long_path = std::string(2000, 'p') + "\\" + std::string(2000, 'q') + "\\" + std::string(200, 'r');
  struct Case {
    std::string name;
    FileMode mode;
    std::string_view message;
  };
  const Case cases[] = {
      // A file where a folder should be.
      {"file.dat\\x.dat", FileMode::reading, msg::kPathNotFound},
      {"FILE.DAT\\x.dat", FileMode::writing, msg::kPathNotFound},
      {"file.dat\\sub\\x.dat", FileMode::appending, msg::kPathNotFound},
      // Longer than the host takes, as a name or as a path.
      {long_name, FileMode::reading, msg::kBadFileName},
      {long_name, FileMode::writing, msg::kBadFileName},
      {long_path, FileMode::writing, msg::kBadFileName},
      // A link to nothing is no file to read.
      {"dangling.dat", FileMode::reading, msg::kFileNotFound},
      {"file.dat\\", FileMode::reading, msg::kPathNotFound},
      {"missing.dat", FileMode::reading, msg::kFileNotFound},
      {"nofolder\\x.dat", FileMode::reading, msg::kPathNotFound},
      {"nofolder\\x.dat", FileMode::writing, msg::kPathNotFound},
      {"nofolder\\x.dat", FileMode::appending, msg::kPathNotFound},
      {"folder", FileMode::reading, msg::kAccessError},
      {"folder", FileMode::writing, msg::kAccessError},
      {"folder", FileMode::appending, msg::kAccessError},
      {"", FileMode::reading, msg::kBadFileNameOrNumber},
      {"a*.dat", FileMode::reading, msg::kBadFileName},
      {"a?.dat", FileMode::writing, msg::kBadFileName},
      {"a+b.dat", FileMode::writing, msg::kBadFileName},
      {"x:\\a:b", FileMode::writing, msg::kBadFileName},
      {"/dev/null/x", FileMode::writing, msg::kPathNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { open_file(c.name, 1, c.mode); }), c.message) << c.name.substr(0, 40);
    close_file(1);
  }
  EXPECT_FALSE(fs::exists("a+b.dat"));
  EXPECT_EQ(read_bytes("file.dat"), "\"x\"\r\n");
}

// A link is followed only for reading. Writing never goes through a link or a second
// name (planted where a work file belongs, it would have a root run overwrite any file):
// the name becomes a file of its own and the other file keeps its bytes. Appending,
// which keeps the old bytes, refuses a link instead. A linked folder is a folder.
TEST_F(Records, ALinkIsReadButNeverWrittenThrough) {
  fs::create_directory("REAL");
  write_bytes("REAL/DATA.DAT", "\"old\"\r\n");
  fs::create_symlink("REAL", "LINKED");
  fs::create_symlink("REAL/DATA.DAT", "DATA.LNK");
  fs::create_symlink("REAL/NOWHERE.DAT", "DANGLING.LNK");
  ASSERT_EQ(::link("REAL/DATA.DAT", "HARD.LNK"), 0);
  EXPECT_EQ(read_all_fields("data.lnk"), (FieldsRead{{"old"}, ""}));
  EXPECT_EQ(read_all_fields("linked\\data.dat"), (FieldsRead{{"old"}, ""}));

  struct Case {
    const char* name;  // as the program names it
    const char* path;  // as it stands on the disk
  };
  for (const Case& c : {Case{"data.lnk", "DATA.LNK"}, Case{"dangling.lnk", "DANGLING.LNK"}, Case{"hard.lnk", "HARD.LNK"}}) {
    const char* name = c.name;
    SCOPED_TRACE(name);
    for (const FileUse use : {FileUse::record_file, FileUse::work_file, FileUse::new_copy}) {
      open_file(name, 1, FileMode::writing, use);
      write_record(1, {"new"});
      close_file(1);
    }
    const fs::path path = c.path;
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(fs::hard_link_count(path), 1u);
    EXPECT_EQ(read_bytes(path.string()), "\"new\"\r\n");
    EXPECT_EQ(read_bytes("REAL/DATA.DAT"), "\"old\"\r\n");
  }
  EXPECT_FALSE(fs::exists("REAL/NOWHERE.DAT")) << "a link to nothing made a file where it points";

  fs::create_symlink("REAL/DATA.DAT", "APPEND.LNK");
  EXPECT_EQ(error_of([] { open_file("append.lnk", 1, FileMode::appending); }), msg::kAccessError);
  EXPECT_TRUE(fs::is_symlink("APPEND.LNK"));
  // Through a linked folder the file is written where it is.
  open_file("linked\\data.dat", 1, FileMode::appending);
  write_record(1, {"more"});
  close_file(1);
  EXPECT_EQ(read_bytes("REAL/DATA.DAT"), "\"old\"\r\n\"more\"\r\n");
  // One file under two names is still one file open once.
  open_file("Append.Lnk", 1, FileMode::reading);
  EXPECT_EQ(error_of([] { open_file("real\\data.dat", 2, FileMode::writing); }), msg::kFileAlreadyOpen);
  close_file();
  EXPECT_EQ(read_bytes("REAL/DATA.DAT"), "\"old\"\r\n\"more\"\r\n");
}

// Only a regular file is a record file. A FIFO without a writer would block the open,
// /dev/zero would never end: each is refused at once, in every mode, and left as it was.
TEST_F(Records, AFileThatIsNotRegularIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo("pipe.dat", 0600), 0);
  fs::create_symlink("/dev/zero", "zero.dat");
  fs::create_symlink("pipe.dat", "linked.dat");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "sock.dat");
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The links are read through and refused for appending; writing makes a file of its
  // own in their place (ALinkIsReadButNeverWrittenThrough).
  for (const char* name : {"pipe.dat", "zero.dat", "linked.dat", "sock.dat", "/dev/null"}) {
    const bool link = std::string_view(name) == "zero.dat" || std::string_view(name) == "linked.dat";
    for (FileMode mode : {FileMode::reading, FileMode::writing, FileMode::appending}) {
      if (link && mode == FileMode::writing) continue;
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(static_cast<int>(mode)));
      EXPECT_EQ(error_of([&] { open_file(name, 1, mode); }), msg::kAccessError);
      EXPECT_EQ(error_of([] { at_end(1); }), msg::kBadFileNameOrNumber);  // nothing open
    }
  }
  EXPECT_TRUE(fs::is_symlink("zero.dat"));
  EXPECT_TRUE(fs::is_symlink("linked.dat"));
  EXPECT_TRUE(fs::is_fifo("pipe.dat"));
  EXPECT_TRUE(fs::is_socket("sock.dat"));
  ::close(listener);
}

// A work file that another user's run left (root's, with the umask's mode) is made anew
// by an operator who may not write it, where the folder lets the operator: every run
// rewrites it whole. In a folder that the operator may not change it stays as it was.
void write_as_an_operator(FileUse use) {
  if (::setgroups(0, nullptr) != 0 || ::setresgid(1001, 1001, 1001) != 0 || ::setresuid(1001, 1001, 1001) != 0) {
    std::exit(2);
  }
  open_file("shared\\work.tmp", 1, FileMode::writing, use);
  write_record(1, {"operator"});
  close_file(1);
  const bool rewritten = read_bytes("shared/work.tmp") == "\"operator\"\r\n";
  const bool kept = error_of([] { open_file("closed\\work.tmp", 1, FileMode::writing); }) == msg::kAccessError &&
                    read_bytes("closed/work.tmp") == "\"root\"\r\n";
  std::exit(rewritten && kept ? 0 : 1);
}

TEST_F(Records, AnotherUsersWorkFileIsMadeAnewForAnOperator) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  fs::permissions(scratch_.path(), fs::perms::all);
  for (const FileUse use : {FileUse::work_file, FileUse::new_copy}) {
    SCOPED_TRACE(static_cast<int>(use));
    for (const char* folder : {"shared", "closed"}) {
      fs::create_directories(folder);
      write_bytes(std::string(folder) + "/work.tmp", "\"root\"\r\n");
      fs::permissions(std::string(folder) + "/work.tmp", fs::perms::owner_read | fs::perms::owner_write |
                                                              fs::perms::group_read | fs::perms::others_read);
    }
    fs::permissions("shared", fs::perms::all);
    EXPECT_EXIT(write_as_an_operator(use), ::testing::ExitedWithCode(0), "");
  }
}

// A file that nobody may write is read-only for every user, root too.
TEST_F(Records, ReadOnlyFileRefusesWriting) {
  write_bytes("ro.dat", "\"x\"\r\n");
  fs::permissions("ro.dat", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(error_of([] { open_file("ro.dat", 1, FileMode::writing); }), msg::kAccessError);
  EXPECT_EQ(error_of([] { open_file("RO.DAT", 1, FileMode::appending); }), msg::kAccessError);
  EXPECT_EQ(read_all_fields("ro.dat"), (FieldsRead{{"x"}, ""}));
  EXPECT_EQ(read_bytes("ro.dat"), "\"x\"\r\n");
  // Writable by its owner alone is not read-only.
  fs::permissions("ro.dat", fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(error_of([] { open_file("ro.dat", 1, FileMode::appending); }), "");
  close_file(1);
}

// A running program's file is held by the host as a locked file is held on DOS.
TEST_F(Records, AFileHeldByAnotherProcessIsPermissionDenied) {
  fs::copy_file("/bin/sleep", "busy.exe");
  fs::permissions("busy.exe", fs::perms::owner_all);
  const std::string size_before = std::to_string(fs::file_size("busy.exe"));
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("./busy.exe", "busy.exe", "5", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  // The program holds its file once it runs; until then a write would still be allowed.
  bool held = false;
  for (int tries = 0; tries < 200 && !held; ++tries) {
    const int fd = ::open("busy.exe", O_WRONLY);
    if (fd >= 0) {
      ::close(fd);
      ::usleep(10000);
    } else {
      held = errno == ETXTBSY;
    }
  }
  std::string error, error_appending;
  if (held) {
    error = error_of([] { open_file("busy.exe", 1, FileMode::writing); });
    error_appending = error_of([] { open_file("BUSY.EXE", 2, FileMode::appending); });
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  if (!held) GTEST_SKIP() << "this host lets a running program's file be written";
  EXPECT_EQ(error, msg::kPermissionDenied);
  EXPECT_EQ(error_appending, msg::kPermissionDenied);
  EXPECT_EQ(std::to_string(fs::file_size("busy.exe")), size_before);
}

TEST_F(Records, DiskFullClosesTheFileFirst) {
  // Room for 8 bytes: the buffered record fails at the close, a large one at once.
  const FullDisk full(8);
  open_file(kFullDiskFile, 5, FileMode::writing);
  write_record(5, {"abcdefgh"});
  EXPECT_EQ(error_of([] { close_file(5); }), msg::kDiskFull);
  EXPECT_EQ(error_of([] { at_end(5); }), msg::kBadFileNameOrNumber);  // closed

  open_file(kFullDiskFile, 5, FileMode::writing);
  EXPECT_EQ(error_of([] { write_record(5, {std::string(100000, 'x')}); }), msg::kDiskFull);
  EXPECT_EQ(error_of([] { write_record(5, {"x"}); }), msg::kBadFileNameOrNumber);

  open_file(kFullDiskFile, 5, FileMode::writing);
  write_record(5, {"abcdefgh"});
  open_file("fine.dat", 6, FileMode::writing);
  write_record(6, {"kept"});
  EXPECT_EQ(error_of([] { close_file(); }), msg::kDiskFull);
  EXPECT_EQ(read_bytes("fine.dat"), "\"kept\"\r\n");  // the other channels close all the same
}

// A file size limit makes the host store only part of a write, as a full disk does.
// Runs in a child process, which alone gets the limit.
void write_past_a_size_limit() {
  struct rlimit limit {};
  limit.rlim_cur = limit.rlim_max = 1000;
  ::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  open_file("limited.dat", 1, FileMode::writing);
  write_record(1, {std::string(5000, 'x')});
  const std::string error = error_of([] { close_file(1); });
  const bool closed = error_of([] { at_end(1); }) == msg::kBadFileNameOrNumber;
  std::exit(error == msg::kDiskFull && closed && fs::file_size("limited.dat") == 1000 ? 0 : 1);
}

TEST_F(Records, AShortWriteIsDiskFull) {
  EXPECT_EXIT(write_past_a_size_limit(), ::testing::ExitedWithCode(0), "");
}

// Run in a child process, which alone gets the limit of open files.
void open_past_the_file_limit() {
  write_bytes("a.dat", "x");
  const std::string error = error_with_open_file_limit(8, [] {
    for (int channel = 1; channel <= 20; ++channel) open_file("a.dat", channel, FileMode::reading);
  });
  std::exit(error == msg::kTooManyFiles ? 0 : 1);
}

TEST_F(Records, NoMoreFilesIsTooManyFiles) {
  EXPECT_EXIT(open_past_the_file_limit(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Records, CloseOfAChannelOutOfRange) {
  close_file(1);  // not open: passed over
  EXPECT_EQ(error_of([] { close_file(0); }), msg::kBadFileNameOrNumber);
  EXPECT_EQ(error_of([] { close_file(256); }), msg::kBadFileNameOrNumber);
}

TEST_F(Records, RewritingAFileKeepsItsSpelling) {
  fs::create_directory("_DAT");
  write_bytes("_DAT/ALAKOPA.DAT", "\"old\"\r\n");
  open_file("_dat\\alakopa.dat", 1, FileMode::writing);
  write_record(1, {"new"});
  close_file(1);
  open_file("_Dat/Alakopa.Dat", 1, FileMode::appending);
  write_record(1, {"more"});
  close_file(1);
  open_file("_dat\\proter04.tmp", 1, FileMode::writing);
  close_file(1);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("_DAT")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ALAKOPA.DAT", "proter04.tmp"}));
  EXPECT_EQ(read_bytes("_DAT/ALAKOPA.DAT"), "\"new\"\r\n\"more\"\r\n");
}

TEST_F(Records, QuietCloseWritesAndNeverThrows) {
  open_file("a.dat", 1, FileMode::writing);
  write_record(1, {"a"});
  write_bytes("r.dat", "x");
  {
    const FullDisk full(5);  // "a" fits, "lost" does not
    open_file(kFullDiskFile, 2, FileMode::writing);
    write_record(2, {"lost"});
    open_file("r.dat", 3, FileMode::reading);
    close_all_channels_quietly();
  }
  EXPECT_EQ(read_bytes("a.dat"), "\"a\"\r\n");
  for (int channel : {1, 2, 3}) EXPECT_EQ(error_of([&] { at_end(channel); }), msg::kBadFileNameOrNumber);
  open_file("a.dat", 1, FileMode::appending);  // every channel is free again
  close_file(1);
}

}  // namespace
