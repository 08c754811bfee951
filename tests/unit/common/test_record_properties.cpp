// Properties of the record format that must hold for every input, checked on every
// short input over the bytes that matter and on many longer generated ones.

#include <random>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/record_channels.h"
#include "common/record_format.h"
#include "tests/support/record_testing.h"
#include "tests/unit/common/record_test_helpers.h"
#include "tests/unit/test_support.h"

namespace {

class RecordProperties : public InScratchFolder {
 protected:
  void TearDown() override { close_all_channels_quietly(); }
};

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

TEST_F(RecordProperties, EveryFieldReadWrittenAndReadAgainIsTheSame) {
  std::mt19937 random(7);
  for (const auto& bytes : all_texts_up_to(4)) {
    check_round_trip(bytes, random);
    if (HasFatalFailure()) return;
  }
}

TEST_F(RecordProperties, GeneratedFilesRoundTrip) {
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

TEST_F(RecordProperties, RewritingIsStable) {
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

TEST_F(RecordProperties, TextsWithAQuoteAreWrittenBareAndTheConditionIsExact) {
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

TEST_F(RecordProperties, EveryTruncationReadsFieldsOrEndsCleanly) {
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
      "RS-40", "Profile 40", "9016", "White", "1250", "RS-41", "Profile", "41", "9006", "Silver, matt", "1250.5",
      "", "", "", "multi\r\nline", "say \"hi\"", "\x8F\xE0", "lfonly", "x", "y", "tail"};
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
