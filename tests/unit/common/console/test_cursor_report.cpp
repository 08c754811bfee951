/*
 * Each row of the table hands take_cursor_report a buffer and checks both of its results: the
 * position it returns and the bytes it leaves behind.
 */
#include "common/console/cursor_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The answer is found wherever it stands among keys typed ahead, and only the answer is
// taken out: the keys stay, in order.
TEST(CursorReport, TakenFromAmongTheKeys) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<CursorPosition> position;
    // Where no position is expected this equals bytes: a partial or malformed report must stay in
    // the buffer untouched.
    std::string left;
  };
  // Row comes before column: ESC [ 5 ; 7 R gives {5, 7}, and the ESC [ B ahead of it stays.
  const Case cases[] = {
      {"alone", "\x1b[13;1R", CursorPosition{13, 1}, ""},
      {"large numbers", "\x1b[120;250R", CursorPosition{120, 250}, ""},
      {"keys before and after", "a\x1b[B\x1b[5;7R\rb", CursorPosition{5, 7}, "a\x1b[B\rb"},
      {"an arrow with a modifier first", "\x1b[1;5A\x1b[25;1R", CursorPosition{25, 1}, "\x1b[1;5A"},
      {"the first of two", "\x1b[3;4R\x1b[9;9R", CursorPosition{3, 4}, "\x1b[9;9R"},
      {"not yet complete", "x\x1b[13;", std::nullopt, "x\x1b[13;"},
      {"no column", "\x1b[13R", std::nullopt, "\x1b[13R"},
      {"another final", "\x1b[13;1H", std::nullopt, "\x1b[13;1H"},
      {"row 0", "\x1b[0;1R", std::nullopt, "\x1b[0;1R"},
      {"a private marker", "\x1b[?13;1R", std::nullopt, "\x1b[?13;1R"},
      {"nothing", "", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // The call edits its argument in place, so it needs a copy of the const row.
    std::string bytes = c.bytes;
    EXPECT_EQ(take_cursor_report(bytes), c.position) << c.name;
    EXPECT_EQ(bytes, c.left) << c.name;
  }
}

}  // namespace
