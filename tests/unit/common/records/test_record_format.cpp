// The bytes of record files as read field by field and written record by record.

#include "common/records/record_format.h"

#include <algorithm>
#include <cstddef>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/host/error.h"
#include "common/records/record_channels.h"
#include "tests/support/record_test_helpers.h"
#include "tests/support/record_testing.h"
#include "tests/support/test_support.h"

using namespace std::string_literals;

namespace {

using RecordFormat = RecordFilesTest;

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
      {"\"ab\x1A"
       "cd\"\r\n",
       {"ab"},
       kEnded},
      {"ab\x1A"
       "cd,",
       {"ab"},
       kEnded},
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
      {"\"a\"\t,",
       {
           "a",
           "",
       },
       kEnded},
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

TEST_F(RecordFormat, ReadsFieldsByteExact) {
  for (const auto& c : read_cases()) {
    const FieldsRead read = read_bytes_as_fields(c.bytes);
    EXPECT_EQ(read.fields, c.fields) << printable(c.bytes) << " gave " << printable(read.fields);
    EXPECT_EQ(read.stopped_by, c.stopped_by) << printable(c.bytes);
  }
}

TEST_F(RecordFormat, AtEndDoesNotMove) {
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

TEST_F(RecordFormat, EmptyFileIsAtEndAtOnce) {
  write_bytes("empty.dat", "");
  open_file("empty.dat", 1, FileMode::reading);
  EXPECT_TRUE(at_end(1));
  EXPECT_EQ(error_of([] { read_field(1); }), kPastEnd);
  close_file(1);
}

// A line end, a quote, a NUL or an end mark that falls on the edge of the read buffer
// must read as one that does not: every case of the table is read again behind a record
// that fills the first buffer, with its bytes moved across the edge one by one.
TEST_F(RecordFormat, FieldsAcrossTheBufferEdge) {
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
      list.push_back("\"" + text + "\"\r\"x\",");       // CR without LF
      list.push_back("\"" + text + "\"\n\"x\",");       // lone LF
      list.push_back("\"" + text + "\" ,\"x\"  \r\n");  // blanks after the quote
      list.push_back("\"" + text + "\"y\"\r\n");        // a byte after the closing quote
      list.push_back("\"" + text + "\"");               // incomplete last fields
      list.push_back("\"" + text + "\"\r");
      list.push_back("\"" + text);
      list.push_back(text + ",\"x\"\r\n");   // unquoted
      list.push_back(" \"" + text + "\",");  // a blank before the quote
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

TEST_F(RecordFormat, TheShortcutReadsAsTheReaderOfEveryForm) {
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

TEST_F(RecordFormat, LongFieldsHaveNoLimit) {
  const std::string big(300000, 'q');
  write_bytes("big.dat", "\"" + big + "\"," + big + "\r\n\"" + big);
  const FieldsRead read = read_all_fields("big.dat");
  ASSERT_EQ(read.fields.size(), 3u);
  for (const auto& field : read.fields) EXPECT_EQ(field, big);
}

TEST_F(RecordFormat, TwoReadersOfOneFileKeepTheirOwnPositions) {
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

TEST_F(RecordFormat, WritesRecordsByteExact) {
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

// The writer copies a text in pieces whose sizes hang on its length (blocks of 16,
// words of 8 or 4 that overlap, single bytes): every length up to three blocks, with a
// quote at every place or none, gives the text quoted, or bare where it holds a quote.
TEST_F(RecordFormat, EveryLengthAndQuotePlaceIsWrittenExactly) {
  for (std::size_t length = 0; length <= 48; ++length) {
    for (std::size_t quote_at = 0; quote_at <= length; ++quote_at) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
      if (quote_at < length) text[quote_at] = '"';
      const std::string expected = (quote_at < length ? text : "\"" + text + "\"") + ",\"z\"\r\n";
      open_file("out.dat", 1, FileMode::writing);
      write_record(1, {text, "z"});
      close_file(1);
      ASSERT_EQ(read_bytes("out.dat"), expected) << "length " << length << " quote at " << quote_at;
    }
  }
}

TEST_F(RecordFormat, WrittenRecordsReadBack) {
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

}  // namespace

// Properties of the record format that must hold for every input, checked on every
// short input over the bytes that matter and on many longer generated ones.

namespace {

// The bytes that the reader treats specially, and a plain letter.
const std::string kAlphabet = std::string("\",\r\n \t\0a", 8);

std::vector<std::string> all_texts_up_to(std::size_t length) {
  std::vector<std::string> texts = {""};
  std::vector<std::string> last = {""};
  for (std::size_t n = 1; n <= length; ++n) {
    std::vector<std::string> next;
    for (const auto& text : last)
      for (char c : kAlphabet) next.push_back(text + c);
    texts.insert(texts.end(), next.begin(), next.end());
    last = std::move(next);
  }
  return texts;
}

std::string write_as_records(const std::vector<std::string>& fields, std::mt19937& random) {
  open_file("rewritten.dat", 2, FileMode::writing);
  std::size_t at = 0;
  while (at < fields.size()) {
    const std::size_t count = std::min<std::size_t>(fields.size() - at, 1 + random() % 3);
    write_record(2, std::span<const std::string>(fields.data() + at, count));
    at += count;
  }
  close_file(2);
  return read_bytes("rewritten.dat");
}

// Every field that read_field gives, written with write_record and read again, is the
// same field: a rewrite of a file never changes or shifts its values.
void check_round_trip(const std::string& bytes, std::mt19937& random) {
  const FieldsRead first = read_bytes_as_fields(bytes);
  const std::string written = write_as_records(first.fields, random);
  const FieldsRead again = read_all_fields("rewritten.dat");
  ASSERT_EQ(again.stopped_by, "") << printable(bytes) << " written as " << printable(written);
  ASSERT_EQ(again.fields, first.fields) << printable(bytes) << " written as " << printable(written);
}

TEST_F(RecordFormat, EveryFieldReadWrittenAndReadAgainIsTheSame) {
  std::mt19937 random(7);
  for (const auto& bytes : all_texts_up_to(4)) {
    check_round_trip(bytes, random);
    if (HasFatalFailure()) return;
  }
}

TEST_F(RecordFormat, GeneratedFilesRoundTrip) {
  std::mt19937 random(20240611);
  // Weighted towards the bytes that end, open or drop: quotes, commas, line ends, blanks.
  const std::string bytes_to_use = std::string("\"\"\",,,\r\r\n\n   \t\t\0aabbxy\x8F\xE0\x1A", 25);
  for (int round = 0; round < 4000; ++round) {
    std::string bytes;
    const std::size_t length = random() % 80;
    for (std::size_t i = 0; i < length; ++i) {
      // The end mark is rare, or nothing after the first one would ever be read.
      char c = bytes_to_use[random() % bytes_to_use.size()];
      if (c == '\x1A' && random() % 8 != 0) c = 'z';
      bytes += c;
    }
    check_round_trip(bytes, random);
    if (HasFatalFailure()) return;
  }
}

TEST_F(RecordFormat, RewritingIsStable) {
  // Once rewritten, a file comes out of a second rewrite byte for byte the same.
  std::mt19937 random(3);
  for (const auto& bytes : all_texts_up_to(4)) {
    const std::vector<std::string> fields = read_bytes_as_fields(bytes).fields;
    std::mt19937 same_grouping = random;
    const std::string once = write_as_records(fields, random);
    const std::string twice = write_as_records(read_all_fields("rewritten.dat").fields, same_grouping);
    ASSERT_EQ(once, twice) << printable(bytes);
  }
}

// The exact texts that read back unchanged when written bare: no byte that ends or is
// dropped from an unquoted value, nothing that is skipped or trimmed at its ends, and
// no double quote in front, which would make it a quoted field.
bool bare_reads_back(const std::string& text) {
  if (text.empty()) return false;
  if (text.find_first_of(std::string(",\r\n\0\x1A", 5)) != std::string::npos) return false;
  if (text.front() == ' ' || text.front() == '\t' || text.front() == '"') return false;
  return text.back() != ' ';
}

TEST_F(RecordFormat, TextsWithAQuoteAreWrittenBareAndTheConditionIsExact) {
  std::vector<std::string> texts = all_texts_up_to(4);
  // Longer texts too, built around the bytes that decide: quotes, blanks, tabs at the ends.
  std::mt19937 random(11);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    for (std::size_t n = 5 + random() % 12; n > 0; --n) text += kAlphabet[random() % kAlphabet.size()];
    texts.push_back(text);
  }
  for (const auto& text : texts) {
    open_file("one.dat", 1, FileMode::writing);
    write_record(1, {text, "next"});
    close_file(1);
    const FieldsRead read = read_all_fields("one.dat");
    const bool unchanged = read.fields == std::vector<std::string>{text, "next"};
    if (text.find('"') == std::string::npos) {
      // Quoted: unchanged unless it holds a byte that the reader drops.
      EXPECT_EQ(unchanged, text.find('\0') == std::string::npos) << printable(text);
    } else {
      EXPECT_EQ(unchanged, bare_reads_back(text)) << printable(text) << " read as " << printable(read.fields);
    }
  }
}

TEST_F(RecordFormat, EveryTruncationReadsFieldsOrEndsCleanly) {
  const std::string sample =
      "\"RS-40\",\"Profile 40\",\"9016\",\"White\",\"1250\"\r\n"
      "RS-41 ,  Profile, 41 ,\t9006,\"Silver, matt\"  ,1250.5\r\n"
      "\"\",\"\",\"\"\r\n"
      "\"multi\r\nline\",say \"hi\",\"\x8F\xE0\"\r\n"
      "lf\nonly,\"x\"\n\"y\"\r\n"
      "\"tail\"  \r\n\x1A";
  const FieldsRead whole = read_bytes_as_fields(sample);
  ASSERT_EQ(whole.stopped_by, "");
  const std::vector<std::string> expected = {
      "RS-40",    "Profile 40",   "9016",   "White", "1250", "RS-41", "Profile",       "41",
      "9006",     "Silver, matt", "1250.5", "",      "",     "",      "multi\r\nline", "say \"hi\"",
      "\x8F\xE0", "lfonly",       "x",      "y",     "tail"};
  ASSERT_EQ(whole.fields, expected) << printable(whole.fields);
  for (std::size_t cut = 0; cut <= sample.size(); ++cut) {
    const FieldsRead part = read_bytes_as_fields(sample.substr(0, cut));
    EXPECT_TRUE(part.stopped_by.empty() || part.stopped_by == msg::kInputPastEnd) << cut << ": " << part.stopped_by;
    ASSERT_LE(part.fields.size(), whole.fields.size()) << cut;
    // Every field but the one cut short is read as in the whole file.
    for (std::size_t i = 0; i + 1 < part.fields.size(); ++i) {
      EXPECT_EQ(part.fields[i], whole.fields[i]) << "cut at " << cut << ", field " << i;
    }
  }
}

}  // namespace
