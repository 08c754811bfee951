// Reading in pieces held to the reader it speeds up: the same bytes written, the same
// records left for the reader and the same failure, whatever the file's lines and
// whatever stands in it, and the same stop on a break or a full disk. A file of plain
// fields is taken in pieces to its end, whatever its lines: where the first record of a
// piece starts is told right.

#include "common/records/record_reading_in_pieces.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/console/console.h"
#include "common/host/error.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "common/records/record_view.h"
#include "tests/support/child_process_support.h"
#include "tests/support/console_testing.h"
#include "tests/support/processor_support.h"
#include "tests/support/record_copy_helpers.h"
#include "tests/support/record_test_helpers.h"
#include "tests/support/test_support.h"

namespace {

using namespace record_copy_test;
using Outcome = record_copy_test::Outcome;  // not the child process's one

constexpr std::size_t kFields = 7;
constexpr int kIn = 1;
constexpr int kOut = 2;
constexpr int kOther = 3;
constexpr int kOuts[] = {kOut, kOther};

// The job of the tests: a record whose second field is "k" gives its first and third as
// a record of their own, as write_record writes plain texts; one whose second field is
// "x" gives its fourth to the other output; the rest nothing.
class PickedFields : public RecordsInPieces {
 public:
  MadeRecord make(const FieldsView& record, char* out) const override {
    std::string made;
    std::uint32_t output = 0;
    if (record[1] == "k") {
      made = "\"" + std::string(record[0]) + "\",\"" + std::string(record[2]) + "\"\r\n";
    } else if (record[1] == "x") {
      made = "\"" + std::string(record[3]) + "\"\r\n";
      output = 1;
    }
    std::memcpy(out, made.data(), made.size());
    return {output, static_cast<std::uint32_t>(made.size())};
  }
  void piece_written(std::span<const MadeRecord> records) override {
    ++pieces;
    taken += records.size();
  }
  std::size_t pieces = 0;
  std::size_t taken = 0;
};

// What the reader does with the records the pieces did not take: the same as make.
void read_on() {
  FieldsView record(kFields);
  while (!at_end(kIn)) {
    read_fields(kIn, record);
    if (record[1] == "k") write_record(kOut, {record[0], record[2]});
    if (record[1] == "x") write_record(kOther, {record[3]});
  }
}

// Plain records, each field a text of its own length and bytes (commas, line ends and
// Greek inside some; the sixth with `long_text` bytes more), with a line end after every line_sizes[0], line_sizes[1], ...
// fields of the file, cycled: lines of whole records, or lines that cut records.
std::string plain_file(std::size_t bytes, const std::vector<std::size_t>& line_sizes, std::size_t long_text = 0) {
  static const char* const kTexts[] = {"", "a", ",b", "\r\nc", "\x8F\xE0\x9E\xAB", "text, more", "12.5"};
  std::string file;
  std::size_t line = 0;
  std::size_t in_line = 0;
  for (std::size_t field = 0; file.size() < bytes || field % kFields != 0; ++field) {
    const std::size_t record = field / kFields;
    std::string text = field % kFields == 1 ? (record % 3 == 0 ? "x" : record % 5 == 0 ? "-" : "k")
                                            : kTexts[(field * 5 + record) % 7] + std::string(field % 13, 'd');
    if (field % kFields == 5) text += std::string(long_text, 'L');
    file += "\"" + text + "\"";
    if (++in_line == line_sizes[line % line_sizes.size()]) {
      file += "\r\n";
      in_line = 0;
      ++line;
    } else {
      file += ",";
    }
  }
  if (in_line != 0) file.replace(file.size() - 1, 1, "\r\n");  // the last line's comma
  return file;
}

class RecordReadingInPieces : public InScratchFolder {
 protected:
  void TearDown() override { close_all_channels_quietly(); }
};

void open_files(const std::string& output = "output.dat") {
  open_file("input.dat", kIn, FileMode::reading);
  open_file(output, kOut, FileMode::writing);
  open_file("other.dat", kOther, FileMode::writing);
}

// input.dat read by `read` into `output` and other.dat, as the host then holds them,
// with the failure.
struct Outcomes {
  Outcome first;
  std::string other;
  bool operator==(const Outcomes&) const = default;
};

Outcomes outcome_of(const std::function<void()>& read, const std::string& output = "output.dat") {
  Outcomes outcomes;
  std::optional<FullDisk> full;
  if (output == kFullDiskFile) full.emplace(3 * record_io::kBufferSize + 100);
  open_files(output);
  outcomes.first.error = error_of(read);
  outcomes.first.rest = rest_of(kIn);
  close_all_channels_quietly();
  outcomes.first.bytes = read_bytes(output);
  outcomes.other = read_bytes("other.dat");
  return outcomes;
}

// What reading in pieces took, and how the reading ended.
struct Reading {
  std::size_t taken = 0;
  std::string error;
};

// In pieces, then the rest with the reader, against the reader alone.
Reading expect_same_reading(const std::string& input, std::size_t piece_size,
                                const std::string& output = "output.dat") {
  write_bytes("input.dat", input);
  const Outcomes expected = outcome_of(read_on, output);
  PickedFields job;
  const Outcomes in_pieces = outcome_of(
      [&] {
        const std::size_t taken = read_records_in_pieces(kIn, kOuts, kFields, job, {.piece_size = piece_size});
        EXPECT_EQ(taken, job.taken);
        read_on();
      },
      output);
  EXPECT_EQ(in_pieces.first, expected.first);
  EXPECT_EQ(in_pieces.other, expected.other);
  return {job.taken, in_pieces.first.error};
}

std::size_t records_of(const std::string& file) {
  std::size_t quotes = 0;
  for (char byte : file) quotes += byte == '"';
  return quotes / 2 / kFields;
}

TEST_F(RecordReadingInPieces, AFileOfPlainFieldsIsTakenWholeInPiecesWhateverItsLines) {
  if (processors_available() < 2) GTEST_SKIP() << "no processor for a helper";
  const std::vector<std::vector<std::size_t>> layouts = {{7}, {1}, {3, 4}, {5}, {33}, {7, 7, 7, 7, 5}};
  for (const auto& layout : layouts) {
    for (const std::size_t piece_size : {512u, 1000u, 4096u}) {
      SCOPED_TRACE(testing::Message() << "lines of " << testing::PrintToString(layout) << ", pieces of "
                                      << piece_size);
      const std::string file = plain_file(40 * 1024, layout);
      const Reading reading = expect_same_reading(file, piece_size);
      EXPECT_EQ(reading.error, "");
      EXPECT_EQ(reading.taken, records_of(file));
    }
  }
  // Records of some 3 KB, so that a piece's last one reaches past what was read with it.
  const std::string long_records = plain_file(60 * 1024, {7}, 3000);
  EXPECT_EQ(expect_same_reading(long_records, 4096).taken, records_of(long_records));
  // Pieces of their usual size.
  const std::string large = plain_file(5 * record_io::kReadPieceSize, {7, 7, 7, 7, 5});
  EXPECT_EQ(expect_same_reading(large, record_io::kReadPieceSize).taken, records_of(large));
}

// Plain records, then every form that is not plain fields (and ends of files that stop
// inside a record), then plain records again: the reader reads on from the record where
// it stands, and meets it as before.
TEST_F(RecordReadingInPieces, WhatIsNotPlainFieldsIsLeftToTheReader) {
  const std::string before = plain_file(9000, {7, 7, 7, 7, 5});
  const std::string after = plain_file(9000, {1});
  for (const std::string& awkward : awkward_inputs()) {
    SCOPED_TRACE(printable(awkward));
    expect_same_reading(before + awkward + after, 1000);
    expect_same_reading(before + awkward, 1000);
  }
  // A file that ends inside a record, or with a record without its line end.
  const std::string whole = before + after;
  for (const std::size_t cut : {1u, 2u, 3u, 10u}) expect_same_reading(whole.substr(0, whole.size() - cut), 1000);
  // Bytes the reader takes otherwise, in the middle of a piece and at its first byte.
  for (const std::size_t at : {whole.size() / 2, std::size_t{5000}}) {
    for (const char planted : {'\x1A', '"', '\0', ' '}) {
      std::string bytes = whole;
      bytes[at] = planted;
      SCOPED_TRACE(testing::Message() << printable(std::string(1, planted)) << " at " << at);
      expect_same_reading(bytes, 1000);
    }
  }
}

TEST_F(RecordReadingInPieces, ASmallFileOrAReadInputOrNoProcessorToSpareTakesNothing) {
  const std::string file = plain_file(20 * 1024, {7});
  write_bytes("input.dat", file);
  const auto taken = [&](std::size_t piece_size, std::size_t own_threads, const std::function<void()>& before) {
    open_files();
    before();
    PickedFields job;
    const std::size_t count = read_records_in_pieces(kIn, kOuts, kFields, job,
                                                     {.piece_size = piece_size, .own_threads = own_threads});
    close_all_channels_quietly();
    return count;
  };
  EXPECT_EQ(taken(6 * 1024, 1, [] {}), 0u);  // fewer than four pieces
  EXPECT_EQ(taken(1000, 1, [] { at_end(kIn); }), 0u);
  {
    const OnProcessors one(1);
    EXPECT_EQ(taken(1000, 1, [] {}), 0u);
  }
  if (processors_available() >= 2) {
    const OnProcessors two(2);
    EXPECT_EQ(taken(1000, 2, [] {}), 0u);  // both are the program's
    EXPECT_GT(taken(1000, 1, [] {}), 0u);
  }
}

// Without threads to spare (a real RLIMIT_NPROC, for a user of its own): with a limit of
// 1 no helper starts and nothing is taken in pieces; with 2 one does the work alone.
TEST_F(RecordReadingInPieces, WithoutThreadsToSpareTheReadingIsTheSame) {
  if (::geteuid() != 0) GTEST_SKIP() << "a user of its own needs root";
  if (processors_available() < 2) GTEST_SKIP() << "no processor for a helper";
  const std::string file = plain_file(30 * 1024, {7, 7, 7, 7, 5});
  write_bytes("input.dat", file);
  const Outcome expected = outcome_of(read_on).first;
  for (const rlim_t limit : {rlim_t{1}, rlim_t{2}}) {
    SCOPED_TRACE(limit);
    open_files();
    // The other user reads what it wrote through a descriptor of this one.
    const int written_back = ::open("output.dat", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(written_back, 0);
    const int code = exit_code_with_process_limit(limit, [&] {
      PickedFields job;
      const std::size_t taken = read_records_in_pieces(kIn, kOuts, kFields, job, {.piece_size = 1000});
      if ((taken == 0) != (limit == 1)) return 11;
      read_on();
      close_all_channels_quietly();
      return file_holds(written_back, expected.bytes) ? 0 : 12;
    });
    ::close(written_back);
    close_all_channels_quietly();
    EXPECT_EQ(code, 0) << "10 setup, 11 taken in pieces or not, 12 other bytes";
  }
}

TEST_F(RecordReadingInPieces, AFullDiskFailsAsWithTheReader) {
  const std::string file = plain_file(40 * record_io::kBufferSize, {7});
  write_bytes("input.dat", file);
  const Outcome expected = outcome_of(read_on, kFullDiskFile).first;
  PickedFields job;
  const Outcome in_pieces = outcome_of(
                                [&] {
                                  read_records_in_pieces(kIn, kOuts, kFields, job);
                                  read_on();
                                },
                                kFullDiskFile)
                                .first;
  EXPECT_EQ(expected.error, msg::kDiskFull);
  EXPECT_EQ(in_pieces.error, expected.error);
  // The writes differ in size, so the host holds another length of the file; what it
  // holds is the beginning of the same bytes.
  const std::size_t common = std::min(in_pieces.bytes.size(), expected.bytes.size());
  EXPECT_EQ(in_pieces.bytes.substr(0, common), expected.bytes.substr(0, common));
}

// Ctrl+Break stops the reading at the next piece, with whole records written.
TEST_F(RecordReadingInPieces, ABreakStopsTheReadingAtItsNextPiece) {
  if (processors_available() < 2) GTEST_SKIP() << "no processor for a helper";
  write_bytes("input.dat", plain_file(16 * record_io::kBufferSize, {7}));
  use_memory_console(ScreenKind::text);
  open_files();
  press_ctrl_break();
  PickedFields job;
  EXPECT_THROW(read_records_in_pieces(kIn, kOuts, kFields, job), BreakRequested);
  close_all_channels_quietly();
  EXPECT_EQ(job.pieces, 1u);
  const std::string written = read_bytes("output.dat");
  EXPECT_GT(written.size(), 0u);
  EXPECT_TRUE(written.ends_with("\"\r\n"));
  use_memory_console(ScreenKind::text);  // no break left pending
}

}  // namespace
