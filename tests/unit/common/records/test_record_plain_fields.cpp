// The scan of plain fields, both builds of it, against the plain field read one byte at
// a time: a quote, a text without a quote or NUL, a quote, a comma or CR LF, all before
// the end of the data. Held wherever the run stands in the buffer (so that its blocks
// fall on every place, and the last reaches past the buffer's end).

#include "common/records/record_plain_fields.h"

#include "common/records/bit_select.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/record_copy_helpers.h"

using namespace std::string_literals;

namespace {

using record_io::kBufferSize;
using record_io::PlainRun;

struct Found {
  std::vector<std::uint32_t> ends;
  std::size_t line_ends = 0;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
  out << found.line_ends << " line ends at";
  for (std::uint32_t end : found.ends) out << " " << end;
  return out;
}

// The definition, field by field.
Found plain_fields_one_by_one(const std::string& buffer, std::size_t position, std::size_t end, std::size_t wanted) {
  Found found;
  while (found.ends.size() < wanted && position < end && buffer[position] == '"') {
    std::size_t close = position + 1;
    while (close < end && buffer[close] != '"' && buffer[close] != '\0') ++close;
    if (close >= end || buffer[close] != '"') break;
    if (close + 1 < end && buffer[close + 1] == ',') {
      found.ends.push_back(static_cast<std::uint32_t>(close + 1));
    } else if (close + 2 < end && buffer[close + 1] == '\r' && buffer[close + 2] == '\n') {
      found.ends.push_back(static_cast<std::uint32_t>(close + 2));
      ++found.line_ends;
    } else {
      break;
    }
    position = found.ends.back() + std::size_t{1};
  }
  return found;
}

using Scan = PlainRun (*)(const char*, std::size_t, std::size_t, std::size_t, std::uint32_t*);

Found scanned(Scan scan, const std::string& buffer, std::size_t position, std::size_t end, std::size_t wanted) {
  std::vector<std::uint32_t> ends(wanted + record_io::kEndsSlack);
  const PlainRun run = scan(buffer.data(), position, end, wanted, ends.data());
  ends.resize(run.count);
  return {ends, run.line_ends};
}

using IndexScan = PlainRun (*)(const char*, std::size_t, std::size_t, std::size_t, record_io::PlainFieldIndex&);

// The ends as a view finds them in the index, field by field.
Found indexed(IndexScan scan, const std::string& buffer, std::size_t position, std::size_t end, std::size_t wanted) {
  record_io::PlainFieldIndex index;
  const PlainRun run = scan(buffer.data(), position, end, wanted, index);
  Found found{{}, run.line_ends};
  for (std::size_t field = 0; field < run.count; ++field) {
    const std::size_t block = index.field_block[field];
    const unsigned rank = static_cast<unsigned>(field - index.block_first[block]);
    found.ends.push_back(index.block_at[block] + record_io::nth_set_bit(index.block_ends[block], rank));
  }
  // Nothing past the last field wanted is in the index.
  if (run.count == wanted) {
    const std::size_t block = index.field_block[wanted - 1];
    EXPECT_EQ(std::uint64_t{1} << 63 >> __builtin_clzll(index.block_ends[block]),
              std::uint64_t{1} << (found.ends.back() - index.block_at[block]));
  }
  return found;
}

// Runs of plain fields broken in every way the scan must see, among them every form of
// field that read_field takes on a path of its own.
std::vector<std::string> inputs() {
  std::vector<std::string> runs = {
      "\"a\",\"\",\"b c\"\r\n\"\x8F\xE0\",\"e\"\r\n\"next\",",
      "\"a,b\",\"c\r\nd\",\"\t\x1F\x7F\xFF\",\"\"\r\n\"x\",",  // commas, line ends and controls inside
      "\"a\"\r\"b\",\"c\"\n\"d\",",                            // CR alone, LF alone
      "\"a\"\r\r\n\"b\",",
      "\"a\"\n\r\"b\",",
      "\"a\",,\"b\",",
      "\"a\"\r\n\r\n\"b\",",
      "\"a\"\"b\",\"c\",",  // a quote right after the closing one
      "\"a\",b,\"c\",",
      "\"a\", \"b\",",
      "\"a\" ,\"b\",",
      "\"a\0b\",\"c\","s,
      "\"a\",\0\"b\","s,
      "\"a\"\r\0\"b\","s,
      "\"a\"\0\n\"b\","s,
      "\"a\",\"b\"\r\n",  // whole up to the end of the data
      "\"a\",\"b\"\r",
      "\"a\",\"b\"",
      "\"a\",\"b",
      "\"a\",\"",
  };
  for (const std::string& awkward : record_copy_test::awkward_inputs()) runs.push_back("\"p\",\"q\"\r\n" + awkward);
  // Fields longer than a block, and runs with many fields in one block.
  runs.push_back("\"" + std::string(150, 'L') + "\",\"" + std::string(63, 'M') + "\"\r\n\"" + std::string(64, 'N') +
                 "\",");
  std::string short_fields;
  for (int i = 0; i < 70; ++i) short_fields += i % 9 == 8 ? "\"\"\r\n" : "\"\",";
  runs.push_back(short_fields);
  return runs;
}

TEST(PlainFieldScan, BothBuildsFindThePlainFieldsOfTheDefinition) {
  const Scan scans[] = {record_io::plain_scan::find_with_sse2, record_io::plain_scan::find_with_avx2};
  const IndexScan index_scans[] = {record_io::plain_scan::index_with_sse2, record_io::plain_scan::index_with_avx2};
  std::string buffer(kBufferSize, 'z');
  for (const std::string& run : inputs()) {
    // Near the start, and so that the run ends at, just before or just past the end of
    // the buffer (cut there, as the read of a larger file would be).
    std::vector<std::size_t> places;
    for (std::size_t place = 0; place < 70; ++place) places.push_back(place);
    for (std::size_t back = 0; back < 140 && back <= kBufferSize; ++back) places.push_back(kBufferSize - back);
    for (std::size_t place : places) {
      const std::size_t end = std::min(place + run.size(), kBufferSize);
      std::fill(buffer.begin(), buffer.end(), 'z');
      buffer.replace(place, end - place, run, 0, end - place);
      for (std::size_t wanted : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{64}}) {
        const Found expected = plain_fields_one_by_one(buffer, place, end, wanted);
        for (Scan scan : scans) {
          ASSERT_EQ(scanned(scan, buffer, place, end, wanted), expected)
              << printable(run) << " at " << place << " wanted " << wanted << (scan == scans[0] ? " SSE2" : " AVX2");
        }
        for (IndexScan scan : index_scans) {
          ASSERT_EQ(indexed(scan, buffer, place, end, wanted), expected)
              << printable(run) << " at " << place << " wanted " << wanted
              << (scan == index_scans[0] ? " index, SSE2" : " index, AVX2");
        }
      }
    }
  }
}

// Data past the end is never looked at, whatever it holds.
TEST(PlainFieldScan, BytesPastTheEndOfTheDataDoNotCount) {
  const Scan scans[] = {record_io::plain_scan::find_with_sse2, record_io::plain_scan::find_with_avx2};
  const std::string run = "\"a\",\"b\"\r\n\"c\",";
  for (const std::string& after : {"\0\0\0"s, "\"\"\","s, "\r\n\"x\","s, "zz"s}) {
    std::string buffer(kBufferSize, '\0');
    buffer.replace(0, run.size() + after.size(), run + after);
    for (Scan scan : scans) {
      const Found found = scanned(scan, buffer, 0, run.size(), 64);
      EXPECT_EQ(found, (Found{{3, 8, 12}, 1})) << printable(after);
    }
    for (IndexScan scan : {record_io::plain_scan::index_with_sse2, record_io::plain_scan::index_with_avx2}) {
      EXPECT_EQ(indexed(scan, buffer, 0, run.size(), 64), (Found{{3, 8, 12}, 1})) << printable(after);
    }
  }
}

// The place of the n-th set bit, both ways, on words of every density.
TEST(BitSelect, BothWaysFindTheNthSetBit) {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::vector<std::uint64_t> words = {1, std::uint64_t{1} << 63, ~std::uint64_t{0}, 0x8000000000000001ull};
  for (int i = 0; i < 200; ++i) words.push_back(next() & next() & (i % 2 == 0 ? next() : ~std::uint64_t{0}));
  for (std::uint64_t word : words) {
    std::vector<unsigned> places;
    for (unsigned bit = 0; bit < 64; ++bit) {
      if (word >> bit & 1) places.push_back(bit);
    }
    for (unsigned n = 0; n < places.size(); ++n) {
      ASSERT_EQ(record_io::nth_set_bit_by_clearing(word, n), places[n]) << std::hex << word << " " << n;
      ASSERT_EQ(record_io::nth_set_bit(word, n), places[n]) << std::hex << word << " " << n;
#if defined(__x86_64__)
      if (__builtin_cpu_supports("bmi2")) {
        ASSERT_EQ(record_io::nth_set_bit_by_deposit(word, n), places[n]) << std::hex << word << " " << n;
      }
#endif
    }
  }
}

}  // namespace
