#include "cutorder/entry_index.h"

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

using Texts = std::array<std::string, 4>;

EntryTexts view(const Texts& texts) { return {texts[0], texts[1], texts[2], texts[3]}; }

// The plain way: every entry with its flag in a map, compared whole.
class Oracle {
 public:
  bool add(const Texts& texts, bool marked) {
    auto [place, added] = flags_.try_emplace(texts, marked);
    if (marked) place->second = true;
    if (added) order_.push_back(texts);
    return added;
  }
  const std::vector<Texts>& order() const { return order_; }
  bool marked(const Texts& texts) const {
    const auto place = flags_.find(texts);
    return place != flags_.end() && place->second;
  }

 private:
  std::map<Texts, bool> flags_;
  std::vector<Texts> order_;
};

// Entries built to look alike: the same bytes shifted from one text to the next, one
// byte more or less, empty texts, NUL bytes, quotes and commas, long texts that reach
// over the log's read window and write buffer, and many that share a prefix.
Texts drawn_texts(std::mt19937& random, int pool) {
  const int number = static_cast<int>(random() % static_cast<unsigned>(pool));
  std::string n = std::to_string(number);
  switch (number % 9) {
    case 0: return {"P" + n, "desc", "C", "paint"};
    case 1: return {"P" + n + "d", "esc", "C", "paint"};  // bytes moved to the first text
    case 2: return {"P" + n, "desc ", "C", "paint"};      // a trailing blank
    case 3: return {"", "", "", n};                       // empty texts
    case 4: return {std::string("P\0", 2) + n, "a\"b", "c,d", "\r\n"};
    case 5: return {"P" + n, std::string(70000 + number % 3, 'x'), "C", "paint"};  // over 64 KB
    case 6: return {"P" + n, std::string(16380 + number % 7, 'y'), "C", "p"};      // about the window
    case 7: return {"ΠΡΟΦΙΛ ΚΟΙΝΟ ΠΡΟΘΕΜΑ " + n, "ΠΕΡΙΓΡΑΦΗ", "9016", "ΛΕΥΚΟ"};
    default: return {n, n, n, n};
  }
}

struct Shape {
  const char* name;
  EntryIndexLimits limits;
  int operations;
  int pool;     // distinct entries to draw from
  bool spills;  // whether the index must reach its scratch files
};

class EntryIndexTest : public InScratchFolder {};

TEST_F(EntryIndexTest, AgreesWithAMapWhetherInMemoryOrSpilled) {
  constexpr std::size_t kUnlimited = std::size_t{1} << 28;  // more than any shape needs
  constexpr std::uint64_t kAll = ~0ULL;
  // Limits of the partitions that make a few entries walk all their ways: parts split
  // again and again, tried in memory first, and more of them than are merged at once.
  const auto small_parts = [](EntryIndexLimits limits, std::size_t part_bytes, std::size_t parts) {
    limits.part_bytes = part_bytes;
    limits.parts = parts;
    limits.part_buffer_bytes = 4096;
    return limits;
  };
  const Shape shapes[] = {
      {"all in memory", {kUnlimited, kUnlimited, 512, kAll}, 6000, 1500, false},
      // Read from its file for repeats, the log sends the later entries to the partitions.
      {"log spills at once", {kUnlimited, 64, 512, kAll}, 6000, 1500, true},
      {"table in its file from the start, one page held", {0, kUnlimited, 1, kAll}, 6000, 1500, true},
      {"both spilled, a few pages held", {0, 4096, 3, kAll}, 8000, 3000, true},
      {"table grows out of memory", {32 * 1024, 32 * 1024, 8, kAll}, 12000, 6000, true},
      // Sixteen fingerprints in all: nearly every lookup meets a slot of another entry
      // with the same fingerprint, and only the texts tell them apart.
      {"fingerprints that collide", {kUnlimited, kUnlimited, 512, 0xF}, 3000, 400, false},
      {"fingerprints that collide, spilled", {0, 256, 2, 0xF}, 3000, 400, true},
      // The set fills at once and the parts are deduplicated in memory.
      {"partitions in memory", small_parts({16 * 1024, 1 << 20, 8, kAll}, 1 << 20, 8), 8000, 3000, true},
      // Parts larger than the size deduplicated without a try, with few distinct entries
      // (fit after all) or many (split, and split again).
      {"parts tried in memory", small_parts({16 * 1024, 64 * 1024, 8, kAll}, 4096, 4), 8000, 300, true},
      {"parts split again", small_parts({16 * 1024, 16 * 1024, 8, kAll}, 4096, 2), 8000, 3000, true},
      // Tiny parts: far more of them than are merged at once.
      {"many parts merged in rounds", small_parts({8 * 1024, 8 * 1024, 8, kAll}, 256, 64), 12000, 6000, true},
      // No split tells them apart: each part goes to a set of its own at any size.
      {"parts of colliding fingerprints", small_parts({8 * 1024, 4096, 2, 0x3}, 1024, 4), 3000, 400, true},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    EntryIndex index(scratch_.path().string(), shape.limits);
    Oracle oracle;
    std::mt19937 random(737);
    std::vector<Texts> seen, reported;
    for (int i = 0; i < shape.operations; ++i) {
      const Texts texts = drawn_texts(random, shape.pool);
      const bool marked = random() % 13 == 0;
      // Reported at once while the index can tell; every entry once, in order, with
      // those that come out of finish() (checked below).
      oracle.add(texts, marked);
      if (index.add(view(texts), marked)) reported.push_back(texts);
      if (i % 7 == 0) seen.push_back(texts);
      if (i % 5 == 0 && !index.deferring()) {
        const Texts& earlier = seen[random() % seen.size()];
        ASSERT_EQ(index.marked(view(earlier)), oracle.marked(earlier)) << i;
      }
    }
    index.finish([&](const EntryTexts& texts) {
      reported.push_back({std::string(texts[0]), std::string(texts[1]), std::string(texts[2]), std::string(texts[3])});
    });
    ASSERT_EQ(reported, oracle.order());
    EXPECT_EQ(index.size(), oracle.order().size());
    for (const Texts& texts : seen) ASSERT_EQ(index.marked(view(texts)), oracle.marked(texts));
    // In the order they were added, as the entry file is read back; now and then an
    // entry that is not the next one (texts read back otherwise than written), one
    // that was never added, or one skipped, after which the walk must find its way.
    const std::vector<Texts>& order = oracle.order();
    for (std::size_t i = 0; i < order.size(); ++i) {
      Texts asked = order[i];
      switch (random() % 50) {
        case 0: asked = order[random() % order.size()]; break;
        case 1: asked[0] += '"'; break;
        case 2:
          ++i;
          asked = order[std::min(i, order.size() - 1)];
          break;
        default: break;
      }
      ASSERT_EQ(index.marked_in_order(view(asked)), oracle.marked(asked)) << i;
    }
    // Never added: the same texts with one byte more.
    Texts unknown = seen.front();
    unknown[3] += '!';
    EXPECT_FALSE(index.marked(view(unknown)));
    EXPECT_EQ(index.spilled(), shape.spills);
  }
  // The scratch files have no names: nothing is left in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.path()));
}

TEST_F(EntryIndexTest, AFolderThatCannotHoldTheScratchFileFailsWithItsMessage) {
  const Texts texts{"a", "b", "c", "d"};
  // The log goes to a file at its first record.
  EntryIndex index((scratch_.path() / "missing").string(), {std::size_t{1} << 20, 0, 1, ~0ULL});
  EXPECT_EQ(error_of([&] { index.add(view(texts), false); }), "Path not found");
  // The table goes to a file as it is made.
  EXPECT_EQ(error_of([&] { EntryIndex((scratch_.path() / "missing").string(), {0, 0, 1, ~0ULL}); }), "Path not found");
  // A table of 1024 slots in memory, then the partitions, whose first full buffer makes
  // a file.
  EntryIndexLimits limits{8 * 1024, std::size_t{1} << 20, 1, ~0ULL};
  limits.part_buffer_bytes = 16;
  EntryIndex partitioned((scratch_.path() / "missing").string(), limits);
  EXPECT_EQ(error_of([&] {
              for (int i = 0; i < 2000; ++i) partitioned.add(view({std::to_string(i), "b", "c", "d"}), false);
            }),
            "Path not found");
  EXPECT_TRUE(partitioned.deferring());
}

TEST(EntryFingerprint, TextBoundariesCount) {
  // clang-format off
  const EntryTexts cases[][2] = {
      {{"ab", "c", "", ""}, {"a", "bc", "", ""}},
      {{"", "", "", "x"}, {"x", "", "", ""}},
      {{"12345678", "", "", ""}, {"1234567", "8", "", ""}},
      {{std::string_view("a\0", 2), "", "", ""}, {"a", "", "", ""}},
  };
  // clang-format on
  for (const auto& [one, other] : cases) EXPECT_NE(entry_fingerprint(one), entry_fingerprint(other));
}

}  // namespace
