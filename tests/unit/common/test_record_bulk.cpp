#include "common/record_bulk.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/record_channels.h"
#include "common/records.h"
#include "tests/unit/common/record_copy_helpers.h"
#include "tests/unit/common/record_test_helpers.h"
#include "tests/unit/test_support.h"

using namespace std::string_literals;

namespace {

using namespace record_copy_test;

constexpr std::size_t kEdge = record_io::kBufferSize;
constexpr int kIn = 1;
constexpr int kOut = 2;

class RecordBulk : public InScratchFolder {
 protected:
  void TearDown() override { close_all_channels_quietly(); }
};

// Opens input.dat on kIn and `output` on kOut (as `mode`), runs `copy`, and tells.
Outcome outcome_of(const std::function<void()>& copy, const std::string& output = "output.dat",
                   FileMode mode = FileMode::writing) {
  Outcome outcome;
  open_file("input.dat", kIn, FileMode::reading);
  open_file(output, kOut, mode);
  outcome.error = error_of(copy);
  if (output != "/dev/full") outcome.flushed = read_bytes(output);
  outcome.rest = rest_of(kIn);
  close_all_channels_quietly();
  if (output != "/dev/full") outcome.bytes = read_bytes(output);
  return outcome;
}

void field_by_field() {
  std::string text;
  while (!at_end(kIn)) {
    read_field(kIn, text);
    write_record(kOut, {text});
  }
}

// Both ways on the same input and the same starting output; the field-by-field one first.
void expect_same_copy(const std::string& input, const std::string& output = "output.dat",
                      FileMode mode = FileMode::writing, const std::string& old_output = "") {
  write_bytes("input.dat", input);
  if (output == "output.dat") write_bytes(output, old_output);
  const Outcome expected = outcome_of(field_by_field, output, mode);
  write_bytes("input.dat", input);
  if (output == "output.dat") write_bytes(output, old_output);
  const Outcome bulk = outcome_of([] { copy_fields_as_records(kIn, kOut); }, output, mode);
  EXPECT_EQ(bulk, expected) << "input " << printable(input.size() > 300 ? input.substr(input.size() - 300) : input);
}

TEST_F(RecordBulk, CopyGivesTheBytesOfTheFieldByFieldLoop) {
  for (const std::string& input : awkward_inputs()) {
    SCOPED_TRACE(printable(input));
    expect_same_copy(input);
    expect_same_copy("\"p\",\"q\"\r\n" + input + "\"r\",\"s\"\r\n");
  }
}

// Whatever falls on the edge of the read buffer: each input is moved across it byte by
// byte behind plain fields that fill the first buffer.
TEST_F(RecordBulk, CopyAcrossTheReadBufferEdge) {
  for (const std::string& input : awkward_inputs()) {
    for (std::size_t shift = 0; shift <= input.size() + 4; ++shift) {
      SCOPED_TRACE(printable(input) + " shift " + std::to_string(shift));
      expect_same_copy(plain_filler(kEdge - shift) + input + "\"t\",\"u\"\r\n");
    }
  }
}

// Fields of many lengths, so that records end at every place near the end of the write
// buffer; the host must hold the same bytes after each flush, and a field too large for
// the buffer goes out as write_record sends it.
TEST_F(RecordBulk, CopyFlushesWhereWriteRecordDoes) {
  std::string input;
  for (std::size_t i = 0; input.size() < 5 * kEdge; ++i) {
    input += "\"" + std::string(i % 37, static_cast<char>('a' + i % 26)) + (i % 5 == 4 ? "\"\r\n" : "\",");
  }
  expect_same_copy(input);
  expect_same_copy(input + "\"" + std::string(kEdge + 10, 'L') + "\"\r\n" + input);
  expect_same_copy(input + "\"" + std::string(kEdge - 5, 'L') + "\",\"x\"\r\n");
}

TEST_F(RecordBulk, CopyFailsAsTheFieldByFieldLoop) {
  std::string big;
  while (big.size() < 3 * kEdge) big += "\"abcdef\",\"\"\r\n";
  // A full disk: the first flush fails and closes the output, fields stay on the input.
  expect_same_copy(big, "/dev/full");
  // Appending over an end mark.
  expect_same_copy(big, "output.dat", FileMode::appending, "\"old\"\r\n\x1A" "gone");

  write_bytes("input.dat", "\"a\",\"b\"\r\n");
  write_bytes("other.dat", "");
  const auto failure_with = [](const std::function<void()>& prepare, const std::function<void()>& copy) {
    close_all_channels_quietly();
    prepare();
    const std::string error = error_of(copy);
    const FieldsRead rest = at_end(kIn) ? FieldsRead{} : rest_of(kIn);
    close_all_channels_quietly();
    return std::make_pair(error, rest);
  };
  const std::function<void()> preparations[] = {
      [] { open_file("input.dat", kIn, FileMode::reading); },  // no output channel
      [] {
        open_file("input.dat", kIn, FileMode::reading);
        open_file("other.dat", kOut, FileMode::reading);  // output open for reading
      },
  };
  for (const auto& prepare : preparations) {
    const auto expected = failure_with(prepare, field_by_field);
    EXPECT_NE(expected.first, "");
    EXPECT_EQ(failure_with(prepare, [] { copy_fields_as_records(kIn, kOut); }), expected);
  }
  // The input is the wrong way round, or no channel at all.
  open_file("input.dat", kIn, FileMode::writing);
  EXPECT_EQ(error_of([] { copy_fields_as_records(kIn, kOut); }), msg::kBadFileMode);
  close_all_channels_quietly();
  EXPECT_EQ(error_of([] { copy_fields_as_records(kIn, kOut); }), msg::kBadFileNameOrNumber);
  EXPECT_EQ(error_of([] { copy_fields_as_records(0, kOut); }), msg::kBadFileNameOrNumber);
}

// ---- Seeing fields in place --------------------------------------------------------------

constexpr std::size_t kSeen = 5;
constexpr std::size_t kLines[] = {2, 3};

// What read_field gives for the next kSeen fields of kIn, and then for the rest.
struct SeenOrRead {
  bool seen = false;
  std::vector<std::string> texts;
  FieldsRead rest;
  bool operator==(const SeenOrRead&) const = default;
};

SeenOrRead read_next_fields() {
  SeenOrRead read;
  std::string text;
  for (std::size_t i = 0; i < kSeen; ++i) {
    if (!error_of([&] { read_field(kIn, text); }).empty()) break;
    read.texts.push_back(text);
  }
  read.rest = rest_of(kIn);
  return read;
}

SeenOrRead peek_next_fields() {
  std::array<std::string_view, kSeen> texts;
  PlainFields seen;
  SeenOrRead read;
  read.seen = peek_plain_fields(kIn, texts, seen);
  if (read.seen) {
    read.texts.assign(texts.begin(), texts.end());
    skip_plain_fields(kIn, seen);
  }
  read.rest = rest_of(kIn);
  return read;
}

// Seen or not, the texts and the fields after them are what read_field gives.
TEST_F(RecordBulk, SeenFieldsAreThoseThatReadFieldGives) {
  struct Case {
    std::string bytes;
    std::optional<bool> seen;  // none: the awkward inputs, some of which begin plainly
  };
  std::vector<Case> cases = {
      {"\"a\",\"\",\"b c\"\r\n\"\x8F\xE0\",\"e\"\r\n\"next\"", true},
      {"\"a\",\"b\",\"c\",\"d\",\"e\"", false},  // the last field ends the data, not a line
      {"\"a\",\"b\",\"c\",\"d\",\"e\",", true},
      {"\"a\",\"b\",\"c\",\"d\"\r\n", false},  // too few
      {"\"a\",\"b\",\"c\",\"d\",\"e\"\r", false},
      {"\"a\",\"b\",\"c\",\"d\",\"e\"\n", false},
      {"\"a\",\"b\",\"c\" ,\"d\",\"e\"\r\n", false},
      {"\"a\",\"b\",c,\"d\",\"e\"\r\n", false},
      {"\"a\",\"b\",\"c\0\",\"d\",\"e\"\r\n"s, false},
      {"\"a\",\"b\",\"c\"\"\",\"d\",\"e\"\r\n", false},
  };
  for (const std::string& awkward : awkward_inputs()) {
    cases.push_back({"\"a\",\"b\"\r\n" + awkward + "\"c\",\"d\",\"e\"\r\n", std::nullopt});
    cases.push_back({awkward, std::nullopt});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.bytes));
    write_bytes("input.dat", c.bytes);
    open_file("input.dat", kIn, FileMode::reading);
    at_end(kIn);  // fills the buffer
    const SeenOrRead peeked = peek_next_fields();
    close_all_channels_quietly();
    if (c.seen) {
      EXPECT_EQ(peeked.seen, *c.seen);
    }
    SeenOrRead expected;
    if (peeked.seen) {
      open_file("input.dat", kIn, FileMode::reading);
      expected = read_next_fields();
      expected.seen = true;
      close_all_channels_quietly();
    } else {
      expected.rest = read_bytes_as_fields(c.bytes);  // nothing moved
    }
    EXPECT_EQ(peeked, expected) << printable(peeked.texts);
    close_all_channels_quietly();
  }
}

TEST_F(RecordBulk, NothingIsSeenAcrossTheBufferEdgeOrOnAWrongChannel) {
  const std::string record = "\"a\",\"b\"\r\n\"c\",\"d\",\"e\"\r\n";
  for (std::size_t shift = 0; shift <= record.size() + 1; ++shift) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    write_bytes("input.dat", plain_filler(kEdge - shift) + record);
    open_file("input.dat", kIn, FileMode::reading);
    std::string text;
    do read_field(kIn, text);
    while (!text.starts_with('g'));
    at_end(kIn);  // refills when the record begins the next buffer
    const SeenOrRead peeked = peek_next_fields();
    // The record lies whole in the first buffer, or begins the second one.
    EXPECT_EQ(peeked.seen, shift == 0 || shift >= record.size());
    const std::vector<std::string> all = {"a", "b", "c", "d", "e"};
    EXPECT_EQ(peeked.seen ? peeked.texts : peeked.rest.fields, all);
    close_all_channels_quietly();
  }
  std::array<std::string_view, kSeen> texts;
  PlainFields seen;
  write_bytes("input.dat", record);
  EXPECT_FALSE(peek_plain_fields(kIn, texts, seen));  // not open
  EXPECT_FALSE(peek_plain_fields(0, texts, seen));
  EXPECT_FALSE(peek_plain_fields(256, texts, seen));
  open_file("input.dat", kIn, FileMode::appending);
  EXPECT_FALSE(peek_plain_fields(kIn, texts, seen));
}

// The seen fields written as records of kLines fields, against write_record per record,
// to outputs that are empty, nearly full at every place, or refuse the write.
TEST_F(RecordBulk, SeenFieldsWriteAsWriteRecordWrites) {
  const std::string inputs[] = {
      "\"a\",\"b\"\r\n\"c\",\"d\",\"e\"\r\n",           // already in the records' lines
      "\"a\",\"b\",\"c\",\"d\",\"e\"\r\n",               // in other lines
      "\"a\"\r\n\"b\"\r\n\"c\"\r\n\"d\"\r\n\"e\"\r\n",
      "\"\",\"\"\r\n\"\",\"\",\"\"\r\n",
  };
  const auto write_both = [](const std::string& output, FileMode mode, const std::string& before, bool bulk) {
    Outcome outcome;
    open_file(output, kOut, mode);
    std::array<std::string_view, kSeen> texts;
    PlainFields seen;
    EXPECT_TRUE(peek_plain_fields(kIn, texts, seen));
    outcome.error = error_of([&] {
      write_record(kOut, {before});
      if (bulk) {
        write_plain_fields(kOut, texts, seen, kLines);
      } else {
        write_record(kOut, {texts[0], texts[1]});
        write_record(kOut, {texts[2], texts[3], texts[4]});
      }
    });
    if (output != "/dev/full") outcome.flushed = read_bytes(output);
    close_all_channels_quietly();
    if (output != "/dev/full") outcome.bytes = read_bytes(output);
    return outcome;
  };
  for (const std::string& input : inputs) {
    for (std::size_t fill = kEdge - 40; fill <= kEdge - 2; ++fill) {
      for (const std::string output : {"output.dat", "/dev/full"}) {
        SCOPED_TRACE(printable(input) + " fill " + std::to_string(fill) + " " + output);
        // `before` is one record that leaves the write buffer `fill` bytes full.
        const std::string before(fill - 4, 'w');
        Outcome results[2];
        for (bool bulk : {false, true}) {
          write_bytes("input.dat", input);
          open_file("input.dat", kIn, FileMode::reading);
          at_end(kIn);
          results[bulk] = write_both(output, FileMode::writing, before, bulk);
        }
        EXPECT_EQ(results[true], results[false]);
      }
    }
  }
  // A channel that is not for writing fails as write_record does.
  write_bytes("input.dat", inputs[0]);
  open_file("input.dat", kIn, FileMode::reading);
  at_end(kIn);
  std::array<std::string_view, kSeen> texts;
  PlainFields seen;
  ASSERT_TRUE(peek_plain_fields(kIn, texts, seen));
  EXPECT_EQ(error_of([&] { write_plain_fields(kOut, texts, seen, kLines); }), msg::kBadFileNameOrNumber);
  EXPECT_EQ(error_of([&] { write_plain_fields(kIn, texts, seen, kLines); }), msg::kBadFileMode);
}

}  // namespace

// ---- Hints to the host ---------------------------------------------------------------------

// Neither hint may change a byte of the file or the state of any channel, wherever it
// is given: while a file is written, over an end mark waiting to be cut, on a channel
// that reads, is closed, or does not exist.
TEST_F(RecordBulk, HostHintsChangeNoByte) {
  const std::pair<const char*, void (*)(int)> hints[] = {
      {"start_writeback", start_writeback},
      {"skip_flush_at_close", skip_flush_at_close},
  };
  for (const auto& [name, hint] : hints) {
    SCOPED_TRACE(name);
    write_bytes("old.dat", "\"old\"\r\n\x1A" "behind the mark");
    write_bytes("kept.dat", "\"a\",\"b\"\r\n");
    open_file("new.dat", 1, FileMode::writing);
    hint(1);
    write_record(1, {"x", "y"});
    open_file("old.dat", 2, FileMode::appending);
    hint(2);
    write_record(2, {"more"});
    hint(2);
    open_file("kept.dat", 3, FileMode::reading);
    EXPECT_EQ(read_field(3), "a");
    hint(3);
    for (int channel : {0, 4, 256}) EXPECT_EQ(error_of([&] { hint(channel); }), "");
    hint(1);
    EXPECT_EQ(read_field(3), "b");
    EXPECT_TRUE(at_end(3));
    close_file();
    EXPECT_EQ(read_bytes("new.dat"), "\"x\",\"y\"\r\n");
    EXPECT_EQ(read_bytes("old.dat"), "\"old\"\r\n\"more\"\r\n");
    EXPECT_EQ(read_bytes("kept.dat"), "\"a\",\"b\"\r\n");
  }
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(RecordBulk, HostHintsLeaveNoDescriptorOpen) {
  open_file("new.dat", 1, FileMode::writing);
  const std::size_t before = open_descriptors();
  for (int i = 0; i < 100; ++i) {
    skip_flush_at_close(1);
    start_writeback(1);
  }
  EXPECT_EQ(open_descriptors(), before);
}
