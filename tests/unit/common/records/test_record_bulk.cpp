#include "common/records/record_bulk.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/console/console.h"
#include "common/host/error.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "tests/support/console_testing.h"
#include "tests/support/record_copy_helpers.h"
#include "tests/support/record_test_helpers.h"
#include "tests/support/test_support.h"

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
  std::optional<FullDisk> full;
  if (output == kFullDiskFile) full.emplace(0);
  open_file("input.dat", kIn, FileMode::reading);
  open_file(output, kOut, mode);
  outcome.error = error_of(copy);
  outcome.flushed = read_bytes(output);
  outcome.rest = rest_of(kIn);
  close_all_channels_quietly();
  outcome.bytes = read_bytes(output);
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

// Records that fill the write buffer to its last byte, or one byte short of it or past
// it, in runs of fields that the bulk copy takes at once: the host must hold what it
// holds after write_record, and no record may go past the buffer's end.
TEST_F(RecordBulk, CopyFillsTheWriteBufferWhereWriteRecordWould) {
  struct Fill {
    std::size_t text_size;  // every field's text
    std::size_t count;      // fields whose records, of text_size + 4 bytes, fill kEdge
  };
  const Fill fills[] = {{252, 256}, {60, 1024}, {12, 4096}, {28, 2048}};
  for (const Fill& fill : fills) {
    ASSERT_EQ(fill.count * (fill.text_size + 4), kEdge);
    for (const int first_longer_by : {-1, 0, 1}) {
      SCOPED_TRACE(std::to_string(fill.text_size) + " x " + std::to_string(fill.count) + ", first " +
                   std::to_string(first_longer_by));
      std::string input;
      for (std::size_t i = 0; i < fill.count; ++i) {
        const std::size_t size = i == 0 ? fill.text_size + first_longer_by : fill.text_size;
        input += "\"" + std::string(size, static_cast<char>('a' + i % 26)) + (i % 7 == 6 ? "\"\r\n" : "\",");
      }
      expect_same_copy(input);
      expect_same_copy(input + "\"after\"\r\n");
    }
  }
}

// Ctrl+Break pressed during a long copy stops it at the next buffer, however large the
// file, in the bulk copy and in the field-by-field loop alike; what was written holds
// whole records only.
TEST_F(RecordBulk, ABreakStopsACopyAtItsNextBuffer) {
  std::string big;
  while (big.size() < 16 * kEdge) big += "\"abcdef\",\"\"\r\n";
  write_bytes("input.dat", big);
  const std::function<void()> copies[] = {[] { copy_fields_as_records(kIn, kOut); }, field_by_field};
  for (const auto& copy : copies) {
    use_memory_console(ScreenKind::text);
    open_file("input.dat", kIn, FileMode::reading);
    open_file("output.dat", kOut, FileMode::writing);
    at_end(kIn);  // the first buffer is in
    press_ctrl_break();
    EXPECT_THROW(copy(), BreakRequested);
    close_all_channels_quietly();
    const std::string copied = read_bytes("output.dat");
    EXPECT_LE(copied.size(), 2 * kEdge);
    EXPECT_TRUE(copied.empty() || copied.ends_with("\"\r\n")) << printable(copied.substr(copied.size() - 20));
  }
  use_memory_console(ScreenKind::text);  // no break left pending
}

// The records of plain fields at the start of some bytes, visited with the texts that
// read_field gives, up to the first thing that is not one or a record cut by the end.
TEST_F(RecordBulk, PlainRecordsAreVisitedWithTheTextsOfReadField) {
  constexpr std::size_t kFields = 3;
  const std::string plain = "\"a\",\"\",\"b c\"\r\n\"\x8F,\",\"d\"\r\n\"e\"\r\n\"f\",\"g\",\"h\",\"i\",";
  for (const std::string& awkward : awkward_inputs()) {
    SCOPED_TRACE(printable(awkward));
    const std::string input = plain + awkward;
    std::string buffer(kEdge + record_io::kBufferPadding, 'z');
    buffer.replace(0, input.size(), input);
    std::vector<std::string> visited;
    const std::size_t used = record_io::visit_plain_records(
        buffer.data(), input.size(), kFields, [&](std::span<const std::string_view> texts) {
          ASSERT_EQ(texts.size(), kFields);
          visited.insert(visited.end(), texts.begin(), texts.end());
        });
    // What read_field gives for the bytes visited, and that they are whole records.
    const FieldsRead read = read_bytes_as_fields(input.substr(0, used));
    EXPECT_EQ(visited, read.fields);
    EXPECT_EQ(visited.size() % kFields, 0u);
    // Every plain record before the awkward bytes is taken.
    EXPECT_GE(visited.size(), 9u);
  }
}

TEST_F(RecordBulk, CopyFailsAsTheFieldByFieldLoop) {
  std::string big;
  while (big.size() < 3 * kEdge) big += "\"abcdef\",\"\"\r\n";
  // A full disk: the first flush fails and closes the output, fields stay on the input.
  expect_same_copy(big, kFullDiskFile);
  // Appending over an end mark.
  expect_same_copy(big, "output.dat", FileMode::appending,
                   "\"old\"\r\n\x1A"
                   "gone");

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

}  // namespace
