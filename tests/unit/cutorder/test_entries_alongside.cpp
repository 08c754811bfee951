// The helper that finds the distinct entries of proter04.tmp while it is written, held
// to the plain way (every line into a map, in order of first occurrence): the same
// entries and flags wherever the host's buffers cut the lines, and a give-up, never a
// wrong answer, wherever it cannot be exact.

#include "cutorder/entries_alongside.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "tests/support/test_support.h"

namespace {

using Texts = std::array<std::string, 4>;
constexpr int kChannel = 1;

struct Line {
  Texts texts;
  std::string mark;
};

struct Found {
  std::vector<Texts> entries;
  std::vector<bool> marked;
  bool operator==(const Found&) const = default;
};

// The plain way.
Found expected_of(const std::vector<Line>& lines) {
  std::map<Texts, std::size_t> seen;
  Found found;
  for (const Line& line : lines) {
    const bool marked = line.mark != "0" && !line.mark.empty();
    const auto [place, added] = seen.try_emplace(line.texts, found.entries.size());
    if (added) {
      found.entries.push_back(line.texts);
      found.marked.push_back(marked);
    } else if (marked) {
      found.marked[place->second] = true;
    }
  }
  return found;
}

class EntriesAlongsideTest : public InScratchFolder {
 protected:
  void TearDown() override { close_all_channels_quietly(); }

  // The lines written as the preparation writes them, the helper beside; what it found,
  // or nothing where it gave up.
  std::optional<Found> found_alongside(const std::vector<Line>& lines, std::size_t not_plain_at = SIZE_MAX) {
    open_file("proter04.tmp", kChannel, FileMode::writing, FileUse::work_file);
    std::optional<EntriesAlongside> alongside(std::in_place, kChannel);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Line& line = lines[i];
      write_record(kChannel, {line.texts[0], line.texts[1], line.texts[2], line.texts[3], line.mark});
      alongside->line_written(i != not_plain_at);
    }
    const std::uint64_t size = bytes_written(kChannel);
    close_file(kChannel);
    alongside->file_closed(size);
    std::int64_t last_seen = -1;
    const auto* entries = alongside->entries([&](std::int64_t lines_so_far) {
      EXPECT_GE(lines_so_far, last_seen);  // the count only rises
      last_seen = lines_so_far;
    });
    if (entries == nullptr) return std::nullopt;
    EXPECT_EQ(alongside->lines(), static_cast<std::int64_t>(lines.size()));
    Found found;
    for (const EntriesAlongside::Entry& entry : *entries) {
      found.entries.push_back({std::string(entry.texts[0]), std::string(entry.texts[1]), std::string(entry.texts[2]),
                               std::string(entry.texts[3])});
      found.marked.push_back(entry.marked);
    }
    return found;
  }
};

// Lines of `entries` distinct entries, repeated, texts of many lengths (so that the
// host's buffers cut lines at every place), about one in seven marked.
std::vector<Line> lines_of(std::size_t count, std::size_t entries, std::size_t long_text = 0) {
  std::vector<Line> lines;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t e = (i * 7919) % entries;
    Line line;
    line.texts = {"P-" + std::to_string(e), std::string(e % 37, static_cast<char>('\x80' + e % 64)),
                  e % 5 == 0 ? "" : "R" + std::to_string(e % 13), std::string(long_text + e % 11, 'd')};
    line.mark = i % 7 == 3 ? "1" : (i % 11 == 0 ? " 0.5" : "0");
    lines.push_back(line);
  }
  return lines;
}

TEST_F(EntriesAlongsideTest, FindsTheEntriesAndFlagsOfEveryLineInOrder) {
  const std::vector<std::vector<Line>> cases = {
      lines_of(1, 1), lines_of(5, 3), lines_of(20'000, 2'000), lines_of(5'000, 4'096),
      lines_of(2'000, 200, 900),  // lines of about a kilobyte
  };
  for (const auto& lines : cases) {
    SCOPED_TRACE(std::to_string(lines.size()) + " lines");
    const auto found = found_alongside(lines);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, expected_of(lines));
  }
}

// Where it cannot be exact, it gives up: the entry pass then reads the file itself.
TEST_F(EntriesAlongsideTest, GivesUpWhereItCannotBeExact) {
  EXPECT_FALSE(found_alongside(lines_of(5'000, 4'097)).has_value()) << "more entries than its table";
  EXPECT_FALSE(found_alongside(lines_of(1'000, 1'000, 300)).has_value()) << "more text than its store";
  EXPECT_FALSE(found_alongside(lines_of(100, 10), 50).has_value()) << "a line not written as plain fields";
  std::vector<Line> long_line = lines_of(10, 3);
  long_line[4].texts[1] = std::string(70'000, 'L');
  EXPECT_FALSE(found_alongside(long_line).has_value()) << "a line longer than a buffer";
  std::vector<Line> quoted = lines_of(10, 3);
  quoted[6].texts[2] = "a\"b";  // written bare, read back as other fields
  EXPECT_FALSE(found_alongside(quoted).has_value()) << "a quote";
}

}  // namespace
