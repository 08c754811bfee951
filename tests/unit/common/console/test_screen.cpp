/*
 * Exercises the screen model by itself: each test moves the cursor, writes text or clears, then
 * reads back cells, written marks, the cursor or the change counters. Rows and columns count from
 * 1. The rows above the last form the print area, which scrolls and is cleared, while the last row
 * keeps its content through both. Filling column 80 leaves the cursor in column 81, and the wrap
 * or scroll comes with the next byte or line end.
 */
#include "common/console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

// Index n of the result is column n + 1, so substr(77) starts at column 78. A cell that was never
// written reads as a space here.
std::string row_text(const ScreenBuffer& s, int row) {
  std::string out;
  for (int c = 1; c <= s.columns(); ++c) out += static_cast<char>(s.char_at(row, c));
  return out;
}

// An expected column may be 81, the pending wrap. The range test also uses the pair for colours,
// with row as foreground and column as background.
struct Position {
  int row, column;
};

TEST(ScreenBuffer, CursorAfterTexts) {
  struct Case {
    const char* name;
    Position start;
    std::string text;
    bool line_end;
    Position expected;
  };
  // From column 71, ten digits fill up to column 80, so a line end moves down one row and not two.
  // An eleventh byte lands in column 1 of the next row and leaves the cursor in column 2. From row
  // 25 both ways lead to row 24 after a scroll.
  const Case cases[] = {
      {"short text", {1, 1}, "abc", false, {1, 4}},
      {"short text, line end", {1, 1}, "abc", true, {2, 1}},
      {"ends in column 80: cursor behind it", {3, 71}, "0123456789", false, {3, 81}},
      {"ends in column 80, line end: one row", {3, 71}, "0123456789", true, {4, 1}},
      {"one byte past column 80 wraps", {3, 71}, "0123456789X", false, {4, 2}},
      {"empty text, line end", {5, 10}, "", true, {6, 1}},
      {"empty text", {5, 10}, "", false, {5, 10}},
      {"line end on row 23", {23, 1}, "x", true, {24, 1}},
      {"line end on row 24 scrolls, stays", {24, 1}, "x", true, {24, 1}},
      {"line end on row 25: to row 24", {25, 1}, "x", true, {24, 1}},
      {"column 80 of row 25, no line end", {25, 80}, "x", false, {25, 81}},
      {"past column 80 of row 25: on in row 24", {25, 80}, "xyz", false, {24, 3}},
      {"ends in column 80 of row 25, line end", {25, 71}, "0123456789", true, {24, 1}},
  };
  for (const auto& c : cases) {
    ScreenBuffer s(25);
    s.move_cursor(c.start.row, c.start.column);
    s.put_text(c.text, c.line_end);
    EXPECT_EQ(s.cursor_row(), c.expected.row) << c.name;
    EXPECT_EQ(s.cursor_column(), c.expected.column) << c.name;
  }
}

TEST(ScreenBuffer, LongTextWrapsToNextRow) {
  ScreenBuffer s(25);
  s.move_cursor(2, 78);
  s.put_text("abcde", false);
  EXPECT_EQ(row_text(s, 2).substr(77), "abc");
  EXPECT_EQ(row_text(s, 3).substr(0, 3), "de ");
}

TEST(ScreenBuffer, WrapOnLastPrintRowScrolls) {
  ScreenBuffer s(25);
  s.move_cursor(1, 1);
  s.put_text("top", false);
  s.move_cursor(24, 79);
  // "x" and "y" take columns 79 and 80. "z" needs a new row, so the print area moves up by one and
  // "xy" is found on row 23.
  s.put_text("xyz", false);
  EXPECT_EQ(row_text(s, 1).substr(0, 3), "   ");  // "top" scrolled away
  EXPECT_EQ(row_text(s, 23).substr(78), "xy");
  EXPECT_EQ(row_text(s, 24).substr(0, 2), "z ");
}

TEST(ScreenBuffer, ScrollKeepsTheLastRow) {
  for (int rows : {25, 30}) {
    ScreenBuffer s(rows);
    for (int r = 1; r <= rows; ++r) {
      s.move_cursor(r, 1);
      // A different character per row makes the shift visible: with 25 rows, "X" moves from row 24
      // to row 23 and "Y" stays on row 25.
      s.put_text(std::string(1, static_cast<char>('A' + r - 1)), false);
    }
    // Set after the letters are written, so background 1 in the new row comes from the scroll
    // itself.
    s.set_colours(14, 1);
    s.move_cursor(rows - 1, 5);
    s.put_text("", true);
    EXPECT_EQ(s.char_at(1, 1), 'B') << rows;
    EXPECT_EQ(s.char_at(rows - 2, 1), 'A' + rows - 2) << rows;
    EXPECT_EQ(s.char_at(rows - 1, 1), ' ') << rows;
    EXPECT_EQ(s.cell(rows - 1, 1).background, 1) << "new row in the current colours";
    EXPECT_EQ(s.char_at(rows, 1), 'A' + rows - 1) << "the last row stays";
  }
}

TEST(ScreenBuffer, LineEndOnTheLastRowScrollsThePrintAreaOnly) {
  ScreenBuffer s(25);
  s.move_cursor(24, 1);
  s.put_text("above", false);
  s.move_cursor(25, 78);
  s.put_text("abcde", true);  // "de" wraps from row 25 into the print area
  EXPECT_EQ(row_text(s, 25).substr(77), "abc") << "the last row keeps its text";
  EXPECT_EQ(row_text(s, 22).substr(0, 5), "above") << "two scrolls: the wrap and the line end";
  EXPECT_EQ(row_text(s, 23).substr(0, 3), "de ");
  EXPECT_EQ(row_text(s, 24), std::string(80, ' '));
  EXPECT_EQ(s.cursor_row(), 24);
  EXPECT_EQ(s.cursor_column(), 1);
}

TEST(ScreenBuffer, ScrollMovesTheWrittenMarksWithTheCells) {
  // The terminal scrolls with the print area: a cell never written moves up as such (it
  // shows what the terminal moved there), and the new last print row is written.
  ScreenBuffer s(25);
  s.move_cursor(2, 1);
  s.put_text("top", false);
  // Compared as a difference, so the test does not depend on where the counter starts.
  const auto before = s.scrolls();
  s.move_cursor(24, 1);
  s.put_text("", true);
  EXPECT_EQ(s.scrolls(), before + 1);
  EXPECT_TRUE(s.written(1, 1));
  EXPECT_TRUE(s.written(1, 3));
  EXPECT_FALSE(s.written(1, 4));
  EXPECT_FALSE(s.written(2, 1)) << "row 3 was never written";
  for (int column = 1; column <= 80; ++column) EXPECT_TRUE(s.written(24, column)) << column;
  EXPECT_FALSE(s.written(25, 1)) << "the last row is not part of the scroll";
  EXPECT_EQ(s.char_at(1, 1), 't');
  // An unwritten cell also reads as a space, so char_at cannot replace written() for telling the
  // two apart.
  EXPECT_EQ(s.char_at(2, 1), ' ');
}

TEST(ScreenBuffer, ControlBytesAreGlyphCells) {
  ScreenBuffer s(25);
  s.move_cursor(1, 1);
  // The explicit length keeps the zero byte and the "d" behind it, which a plain C string would
  // cut off.
  s.put_text(std::string("a\rb\nc\0d", 7), false);
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_column(), 8);
  const std::string expected("a\rb\nc\0d", 7);
  for (int c = 1; c <= 7; ++c) EXPECT_EQ(s.char_at(1, c), static_cast<unsigned char>(expected[c - 1]));
}

TEST(ScreenBuffer, ClearScreenLeavesTheLastRow) {
  ScreenBuffer s(25);
  s.move_cursor(25, 1);
  s.put_text("status", false);
  s.move_cursor(10, 10);
  s.put_text("text", false);
  s.set_colours(10, 8);
  s.clear_screen();
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_column(), 1);
  EXPECT_EQ(row_text(s, 10), std::string(80, ' '));
  EXPECT_EQ(s.cell(10, 10), (Cell{' ', 10, 8}));
  // No text reached this cell: clearing counts as writing.
  EXPECT_TRUE(s.written(24, 80));
  EXPECT_EQ(row_text(s, 25).substr(0, 6), "status");
}

TEST(ScreenBuffer, TracksWrittenCells) {
  ScreenBuffer s(25);
  EXPECT_FALSE(s.written(1, 1));
  s.move_cursor(2, 79);
  s.put_text("ab", false);
  EXPECT_FALSE(s.written(2, 78));
  EXPECT_TRUE(s.written(2, 79));
  EXPECT_TRUE(s.written(2, 80));
  // "b" filled column 80, but the wrap is still pending, so row 3 is untouched.
  EXPECT_FALSE(s.written(3, 1));
  s.set_colours(1, 2);
  s.move_cursor(5, 5);
  EXPECT_FALSE(s.written(5, 5)) << "colours and cursor moves write nothing";
}

TEST(ScreenBuffer, TextTakesTheCurrentColours) {
  ScreenBuffer s(25);
  s.set_colours(14, 8);
  s.move_cursor(1, 1);
  s.put_text("a", false);
  s.set_colours(10, 8);
  s.put_text("b", false);
  EXPECT_EQ(s.cell(1, 1), (Cell{'a', 14, 8}));
  EXPECT_EQ(s.cell(1, 2), (Cell{'b', 10, 8}));
}

TEST(ScreenBuffer, OutOfRangeIsIllegalFunctionCall) {
  ScreenBuffer text(25), graphics(30);
  // Column 81 is refused here although put_text can leave the cursor there. The row limit is the
  // buffer's own: 26 fails with 25 rows, while 30 passes with 30.
  const Position bad_text[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, -1}};
  for (auto p : bad_text) {
    EXPECT_EQ(error_of([&] { text.move_cursor(p.row, p.column); }), "Illegal function call");
    EXPECT_EQ(error_of([&] { text.char_at(p.row, p.column); }), "Illegal function call");
  }
  EXPECT_EQ(error_of([&] { graphics.move_cursor(30, 80); }), "");
  EXPECT_EQ(error_of([&] { graphics.move_cursor(31, 1); }), "Illegal function call");
  const Position bad_colours[] = {{16, 0}, {0, 16}, {-1, 0}, {0, -1}};
  for (auto p : bad_colours) {
    EXPECT_EQ(error_of([&] { text.set_colours(p.row, p.column); }), "Illegal function call");
  }
  EXPECT_EQ(error_of([&] { text.set_colours(15, 15); }), "");
}

TEST(ScreenBuffer, GenerationCountsChanges) {
  ScreenBuffer s(25);
  const auto start = s.generation();
  s.move_cursor(3, 3);
  s.set_colours(1, 1);
  // Empty text without a line end changes no cell, so it must not count as a change, just like the
  // cursor move and the colours before it.
  s.put_text("", false);
  EXPECT_EQ(s.generation(), start);
  s.put_text("x", false);
  EXPECT_GT(s.generation(), start);
}

}  // namespace
