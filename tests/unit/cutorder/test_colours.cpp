/*
 * Checks colour words by their effect on the memory screen: a test calls zhroma, writes text and
 * compares the colours stored in its cells. A known word must change the colours of later text,
 * while an unknown one must leave them alone and print a message.
 */
#include "cutorder/colours.h"

#include <gtest/gtest.h>

#include <string>

#include "common/console/console.h"
#include "common/text/cp737.h"
#include "tests/support/console_testing.h"

namespace {

class Zhroma : public ::testing::Test {
 protected:
  void SetUp() override { use_memory_console(ScreenKind::text); }
  // Overwrites column 1 of row 25 and moves the cursor, so checks of either must come before this
  // call.
  static Cell colours_of_next_text() {
    move_cursor(25, 1);
    put_text("x", false);
    return memory_screen().cell(25, 1);
  }
};

TEST_F(Zhroma, EachWordSelectsItsIndexOnBackground8) {
  struct Case {
    const char* word;
    int index;
  };
  // clang-format off
  const Case cases[] = {
      {"ble0", 1},     {"prasino0", 2}, {"galazio0", 3}, {"kokkino0", 4}, {"mov0", 5},
      {"portokali", 6}, {"gri0", 7},    {"gri", 8},      {"ble", 9},      {"prasino", 10},
      {"galazio", 11}, {"kokkino", 12}, {"mov", 13},     {"kitrino", 14}, {"lefko", 15},
  };
  // clang-format on
  for (const auto& c : cases) {
    // No case expects 0 on 0, so a word that changed nothing fails instead of passing on the
    // previous word's background 8.
    set_colours(0, 0);
    zhroma(c.word);
    const Cell cell = colours_of_next_text();
    EXPECT_EQ(cell.foreground, c.index) << c.word;
    EXPECT_EQ(cell.background, 8) << c.word;
  }
}

TEST_F(Zhroma, UnknownWordClearsAndReportsButKeepsColours) {
  // Near misses show that matching is exact: case, a trailing space or one extra digit ("gri00"
  // against "gri0") makes a word unknown.
  const char* unknown[] = {"Prasino", "PRASINO", "prasino ", "", "mavro", "gri00"};
  for (const char* word : unknown) {
    // A new console for each word keeps the previous word's message from satisfying the checks.
    use_memory_console(ScreenKind::text);
    set_colours(12, 3);
    move_cursor(25, 1);
    put_text("row 25", false);
    move_cursor(10, 10);
    put_text("old", false);
    zhroma(word);
    const ScreenBuffer& s = memory_screen();
    const std::string message = to_cp737("Λάθος 1 στο tirva/zhroma");
    for (std::size_t i = 0; i < message.size(); ++i) {
      EXPECT_EQ(s.char_at(1, static_cast<int>(i) + 1), static_cast<unsigned char>(message[i])) << word;
    }
    EXPECT_EQ(s.char_at(10, 10), ' ') << word;
    EXPECT_EQ(s.char_at(25, 1), 'r') << word << ": row 25 keeps its text";
    EXPECT_EQ(s.cursor_row(), 2) << word << ": the message ends with a line end";
    EXPECT_EQ(s.cursor_column(), 1) << word;
    EXPECT_EQ(s.cell(1, 1), (Cell{static_cast<unsigned char>(message[0]), 12, 3}))
        << word << ": written in the colours that were in force";
    const Cell next = colours_of_next_text();
    EXPECT_EQ(next.foreground, 12) << word;
    EXPECT_EQ(next.background, 3) << word;
  }
}

TEST_F(Zhroma, ChangesNoTextAlreadyShown) {
  zhroma("kitrino");
  move_cursor(5, 5);
  put_text("a", false);
  zhroma("ble");
  // The cell keeps 14 from "kitrino", although "ble" has since selected 9.
  EXPECT_EQ(memory_screen().cell(5, 5), (Cell{'a', 14, 8}));
}

}  // namespace
