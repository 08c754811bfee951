// The copy in pieces held to the bulk copy it speeds up: the same bytes of the new file,
// the same fields left on the input, whatever the pieces hold, and the same stop on a
// break or a full disk.

#include "common/records/record_pieces.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/console/console.h"
#include "common/host/error.h"
#include "common/records/record_bulk.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "tests/support/child_process_support.h"
#include "tests/support/console_testing.h"
#include "tests/support/processor_support.h"
#include "tests/support/record_copy_helpers.h"
#include "tests/support/record_test_helpers.h"
#include "tests/support/test_support.h"

namespace {

using namespace record_copy_test;
using Outcome = record_copy_test::Outcome;  // not the child process's one

constexpr std::size_t kEdge = record_io::kBufferSize;
constexpr int kIn = 1;
constexpr int kOut = 2;

// Records of plain fields, as the rearrangement writes cuts: each record the bounds
// see, and a file of them.
struct Written {
  std::string bytes;
  PlainPieces pieces;

  void add(const std::string& record, bool plain = true) {
    pieces.record_starts(bytes.size(), plain);
    bytes += record;
  }
  void end() { pieces.file_ends(bytes.size()); }
};

std::string plain_record(std::size_t i) {
  std::string record;
  for (std::size_t field = 0; field < 7; ++field) {
    record += "\"" + std::string((i * 7 + field * 3) % 29, static_cast<char>('a' + (i + field) % 26)) + "\"";
    record += field == 6 ? "\r\n" : ",";
  }
  return record;
}

Written plain_records(std::size_t bytes) {
  Written written;
  for (std::size_t i = 0; written.bytes.size() < bytes; ++i) written.add(plain_record(i));
  return written;
}

class RecordPieces : public InScratchFolder {
 protected:
  void TearDown() override { close_all_channels_quietly(); }
};

// input.dat copied to `output` by `copy`, as the host then holds it, with the failure
// and the fields left on the input.
Outcome outcome_of(const std::function<void()>& copy, const std::string& output = "output.dat") {
  Outcome outcome;
  std::optional<FullDisk> full;
  if (output == kFullDiskFile) full.emplace(3 * kEdge + 100);
  open_file("input.dat", kIn, FileMode::reading);
  open_file(output, kOut, FileMode::writing);
  outcome.error = error_of(copy);
  outcome.rest = rest_of(kIn);
  close_all_channels_quietly();
  outcome.bytes = read_bytes(output);
  return outcome;
}

// In pieces, then the rest in bulk, against the bulk copy alone.
void expect_same_copy(const std::string& input, std::span<const std::uint64_t> bounds,
                      const std::string& output = "output.dat") {
  write_bytes("input.dat", input);
  const Outcome expected = outcome_of([] { copy_fields_as_records(kIn, kOut); }, output);
  write_bytes("input.dat", input);
  const Outcome in_pieces = outcome_of(
      [&] {
        copy_plain_pieces_as_records(kIn, kOut, bounds);
        copy_fields_as_records(kIn, kOut);
      },
      output);
  EXPECT_EQ(in_pieces, expected);
}

TEST(PlainPieces, EachPieceIsWholePlainRecordsOfABufferAtMost) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, bool>> records;  // size, plain
    std::vector<std::uint64_t> bounds;
  };
  const std::vector<Case> cases = {
      {"records of 1,000 bytes", std::vector<std::pair<std::size_t, bool>>(100, {1000, true}), {0, 65000, 100000}},
      {"a buffer exactly", {{kEdge / 2, true}, {kEdge / 2, true}, {1, true}}, {0, kEdge, kEdge + 1}},
      {"one that is not plain", {{1000, true}, {1000, true}, {1000, false}, {1000, true}}, {0, 2000}},
      {"the first not plain", {{1000, false}, {1000, true}}, {}},
      {"one larger than a buffer", {{1000, true}, {kEdge + 1, true}, {1000, true}}, {0, 1000}},
      {"the first larger than a buffer", {{kEdge + 1, true}}, {0}},
      {"no record", {}, {}},
  };
  for (const Case& c : cases) {
    PlainPieces pieces;
    std::uint64_t offset = 0;
    for (const auto& [size, plain] : c.records) {
      pieces.record_starts(offset, plain);
      offset += size;
    }
    pieces.file_ends(offset);
    EXPECT_EQ(std::vector<std::uint64_t>(pieces.bounds().begin(), pieces.bounds().end()), c.bounds) << c.what;
  }
}

TEST_F(RecordPieces, TheCopyGivesTheBytesOfTheBulkCopy) {
  Written all_plain = plain_records(6 * kEdge);
  all_plain.end();
  ASSERT_GT(all_plain.pieces.bounds().size(), 6u);
  expect_same_copy(all_plain.bytes, all_plain.pieces.bounds());

  // Plain records, then every form that is not: the pieces end before it.
  for (const std::string& awkward : awkward_inputs()) {
    SCOPED_TRACE(printable(awkward));
    Written written = plain_records(2 * kEdge);
    written.add(awkward, false);
    for (std::size_t i = 0; i < 50; ++i) written.add(plain_record(i));
    written.end();
    expect_same_copy(written.bytes, written.pieces.bounds());
  }
}

// Bounds that do not tell the file's truth (a writer's fault, or the file changed since):
// the pieces up to the first wrong one are copied, the bulk copy reads on from there.
TEST_F(RecordPieces, APieceThatIsNotPlainIsLeftToTheBulkCopy) {
  Written written = plain_records(5 * kEdge);
  written.end();
  const std::vector<std::uint64_t> bounds(written.pieces.bounds().begin(), written.pieces.bounds().end());
  ASSERT_GE(bounds.size(), 5u);
  const std::uint64_t third = bounds[2];
  const std::vector<std::vector<std::uint64_t>> wrong = {
      {0, bounds[1], third + 3, bounds[3]},                   // a bound inside a field
      {0, bounds[1], bounds.back() + 100},                    // past the end of the file
      {0, bounds[1] - 1, bounds[1]},                          // a field cut by the bound
      {5, bounds[1]},                                         // not from the start
  };
  for (const auto& bad : wrong) expect_same_copy(written.bytes, bad);

  // Bytes that the reader takes otherwise: an end mark, a quote in a field.
  for (const char planted : {'\x1A', '"', '\0'}) {
    std::string bytes = written.bytes;
    bytes[third + 1] = planted;
    SCOPED_TRACE(printable(std::string(1, planted)));
    expect_same_copy(bytes, bounds);
  }
}

TEST_F(RecordPieces, WithoutAProcessorToSpareOrAFreshInputNothingIsCopied) {
  Written written = plain_records(3 * kEdge);
  written.end();
  write_bytes("input.dat", written.bytes);
  const auto copied_in_pieces = [&](const std::function<void()>& before) {
    open_file("input.dat", kIn, FileMode::reading);
    open_file("output.dat", kOut, FileMode::writing);
    before();
    copy_plain_pieces_as_records(kIn, kOut, written.pieces.bounds());
    close_all_channels_quietly();
    return read_bytes("output.dat").size();
  };
  {
    const OnProcessors one(1);
    EXPECT_EQ(copied_in_pieces([] {}), 0u);
  }
  // The input has been read from already.
  EXPECT_EQ(copied_in_pieces([] { at_end(kIn); }), 0u);
  if (processors_available() > 1) {
    EXPECT_GT(copied_in_pieces([] {}), 0u);
  }
}

// Without threads to spare (a real RLIMIT_NPROC, for a user of its own so that no other
// process counts): with a limit of 1 no helper starts and nothing is copied in pieces;
// with 2 one starts and does the work alone. The new file is the same either way.
TEST_F(RecordPieces, WithoutThreadsToSpareTheCopyIsTheSame) {
  if (::geteuid() != 0) GTEST_SKIP() << "a user of its own needs root";
  Written written = plain_records(4 * kEdge);
  written.end();
  write_bytes("input.dat", written.bytes);
  const Outcome expected = outcome_of([] { copy_fields_as_records(kIn, kOut); });
  for (const rlim_t limit : {rlim_t{1}, rlim_t{2}}) {
    SCOPED_TRACE(limit);
    open_file("input.dat", kIn, FileMode::reading);
    open_file("output.dat", kOut, FileMode::writing);
    // The other user reads what it wrote through a descriptor of this one.
    const int written_back = ::open("output.dat", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(written_back, 0);
    const int code = exit_code_with_process_limit(limit, [&] {
      copy_plain_pieces_as_records(kIn, kOut, written.pieces.bounds());
      const bool none_in_pieces = record_io::channels[kOut].handed == 0 && record_io::channels[kOut].length == 0;
      if (none_in_pieces != (limit == 1)) return 11;
      copy_fields_as_records(kIn, kOut);
      close_all_channels_quietly();
      return file_holds(written_back, expected.bytes) ? 0 : 12;
    });
    ::close(written_back);
    close_all_channels_quietly();
    EXPECT_EQ(code, 0) << "10 setup, 11 pieces copied or not, 12 other bytes";
  }
}

TEST_F(RecordPieces, AFullDiskFailsAsInTheBulkCopy) {
  Written written = plain_records(6 * kEdge);
  written.end();
  write_bytes("input.dat", written.bytes);
  const Outcome expected = outcome_of([] { copy_fields_as_records(kIn, kOut); }, kFullDiskFile);
  const Outcome in_pieces = outcome_of(
      [&] {
        copy_plain_pieces_as_records(kIn, kOut, written.pieces.bounds());
        copy_fields_as_records(kIn, kOut);
      },
      kFullDiskFile);
  EXPECT_EQ(expected.error, msg::kDiskFull);
  EXPECT_EQ(in_pieces.error, expected.error);
  // The writes differ in size, so the host holds another length of the new file; what it
  // holds is the beginning of the same bytes.
  const std::size_t common = std::min(in_pieces.bytes.size(), expected.bytes.size());
  EXPECT_EQ(in_pieces.bytes.substr(0, common), expected.bytes.substr(0, common));
}

// Ctrl+Break during the copy stops it at the next piece, with whole records written.
TEST_F(RecordPieces, ABreakStopsTheCopyAtItsNextPiece) {
  Written written = plain_records(16 * kEdge);
  written.end();
  write_bytes("input.dat", written.bytes);
  use_memory_console(ScreenKind::text);
  open_file("input.dat", kIn, FileMode::reading);
  open_file("output.dat", kOut, FileMode::writing);
  press_ctrl_break();
  EXPECT_THROW(copy_plain_pieces_as_records(kIn, kOut, written.pieces.bounds()), BreakRequested);
  close_all_channels_quietly();
  const std::string copied = read_bytes("output.dat");
  EXPECT_GT(copied.size(), 0u);
  EXPECT_LE(copied.size(), 2 * kEdge);
  EXPECT_TRUE(copied.ends_with("\"\r\n"));
  use_memory_console(ScreenKind::text);  // no break left pending
}

}  // namespace
