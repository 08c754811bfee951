/*
 * Checks what draw_frame, draw_separator and clear_table leave on the text screen, cell by cell,
 * in a screen kept in memory. An expected row is written as readable UTF-8 plus a string of colour
 * letters; expect_rows turns the text into code page 737 and compares character, foreground and
 * background with memory_screen(). The fixture starts each test on a fresh memory console with a
 * text in row 25. Several tests end by writing an "x" there, because the colour a function leaves
 * in force shows only in the next character written.
 */
#include "cutorder/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "common/console/console.h"
#include "common/text/cp737.h"
#include "tests/support/console_testing.h"

namespace {

// One expected row: its 80 characters and, column by column, the colour word's letter:
// b "ble" 9, k "kitrino" 14, p "prasino" 10, g "gri" 8.
struct ExpectedRow {
  std::string text;     // UTF-8 in the table below, 80 characters
  std::string colours;  // 80 letters
};

// A letter outside the four gives -1, which is none of the colours in use, so a slip in a colour
// string does not pass for a real colour.
int colour_index(char letter) {
  switch (letter) {
    case 'b': return 9;
    case 'k': return 14;
    case 'p': return 10;
    case 'g': return 8;
    default: return -1;
  }
}

std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kTableRow = "               │                           ║      │              ";
// 65 letters for the table's columns and one for the vertical line in column 66. Both row
// constants stop short of 80, so a row needs 14 more columns for the side panel.
const std::string kTableColours = std::string(65, 'p') + "b";
const std::string kBlanks14(14, ' ');

// rows[0] belongs to screen row first_row. A failed ASSERT leaves only this helper; the calling
// test goes on with its next statement.
void expect_rows(int first_row, const ExpectedRow* rows, int count) {
  const ScreenBuffer& s = memory_screen();
  for (int i = 0; i < count; ++i) {
    const int row = first_row + i;
    const std::string text = to_cp737(rows[i].text);
    // The length is taken after the conversion: in UTF-8 the Greek letters and line characters
    // take two or three bytes, in code page 737 one byte stands for one column.
    ASSERT_EQ(text.size(), 80u) << "row " << row << " of the table";
    ASSERT_EQ(rows[i].colours.size(), 80u) << "row " << row << " of the table";
    for (int column = 1; column <= 80; ++column) {
      const Cell& cell = s.cell(row, column);
      // Columns count from 1, string positions from 0. Without the cast a byte such as 0xC4 would
      // compare as -60 where char is signed.
      EXPECT_EQ(cell.ch, static_cast<unsigned char>(text[column - 1])) << row << "," << column;
      EXPECT_EQ(cell.foreground, colour_index(rows[i].colours[column - 1])) << row << "," << column;
      EXPECT_EQ(cell.background, 8) << row << "," << column;
    }
  }
}

// Markers stand in odd columns only: 1 to 65 for focus 1 (33 of them), 67 to 79 for focus 2 (7), 1
// to 79 for focus 3 (40). Another focus leaves first at 0, the loop does not run and the row stays
// "ble".
std::string separator_colours(int focus) {
  std::string colours(80, 'b');
  int first = 0, last = -1;
  if (focus == 1) first = 1, last = 65;
  if (focus == 2) first = 67, last = 79;
  if (focus == 3) first = 1, last = 79;
  for (int c = first; c <= last && first > 0; c += 2) colours[c - 1] = 'k';
  return colours;
}

// Must mark the same columns as separator_colours. Column 66 is even, so no marker ever covers the
// junction below the vertical line.
std::string separator_text(int focus) {
  std::string out;
  for (int c = 1; c <= 80; ++c) {
    bool up = (focus == 1 && c <= 65 && c % 2 == 1) || (focus == 2 && c >= 67 && c % 2 == 1);
    bool down = focus == 3 && c % 2 == 1;
    if (up) out += "↑";
    else if (down) out += "↓";
    else out += c == 66 ? "┴" : "─";
  }
  return out;
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    use_memory_console(ScreenKind::text);
    move_cursor(25, 1);
    put_text("message row", false);
  }
};

TEST_F(Frame, DrawFrameCellByCell) {
  // Colours the frame does not use: if draw_frame relied on those in force, the expected
  // foregrounds and background 8 would not match.
  set_colours(4, 1);
  draw_frame();
  const std::string side_blank = kTableColours + "bbbbbbbbbbbbbb";
  const ExpectedRow rows[] = {
      {"Κωδικός        │Περιγραφή                  ║Κωδικ.│Περιγραφή     │Tirva - P3    ",
       std::string(65, 'k') + "b" + std::string(14, 'p')},
      {"προφίλ         │προφίλ                     ║βαφής │βαφής         ╪" + times("═", 14),
       std::string(65, 'k') + std::string(15, 'b')},
      {"═══════════════╪═══════════════════════════╬══════╪══════════════│Αυτόματο      ",
       std::string(65, 'k') + "b" + std::string(14, 'p')},
      {kTableRow + "│" + times("═", 14), kTableColours + std::string(14, 'b')},
      {kTableRow + "│══►: Μενού    ", kTableColours + std::string(10, 'k') + "bbbb"},
      {kTableRow + "│Συνέχεια      ", kTableColours + std::string(14, 'g')},
      {kTableRow + "│Διαγραφή      ", kTableColours + std::string(14, 'g')},
      {kTableRow + "│Επιστροφή     ", kTableColours + std::string(14, 'g')},
  };
  expect_rows(1, rows, 8);
  for (int row = 9; row <= 23; ++row) {
    const ExpectedRow plain_row{kTableRow + "│" + kBlanks14, side_blank};
    expect_rows(row, &plain_row, 1);
  }
  // draw_frame is expected to end up with the separator of focus 1, the markers pointing up at the
  // table.
  const ExpectedRow separator{separator_text(1), separator_colours(1)};
  expect_rows(24, &separator, 1);

  // The last step, clear_table, ends row 23 with a line end.
  EXPECT_EQ(memory_screen().cursor_row(), 24);
  EXPECT_EQ(memory_screen().cursor_column(), 1);
  EXPECT_EQ(memory_screen().char_at(5, 69), 16) << "the menu marker is code 16";
  EXPECT_EQ(memory_screen().char_at(25, 1), 'm') << "row 25 keeps what it showed";
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // Equal characters and colours do not prove that a cell was drawn, so this is asked for each
      // cell separately.
      EXPECT_TRUE(memory_screen().written(row, column)) << row << "," << column;
    }
  }
  // Left in the colour "prasino".
  move_cursor(25, 1);
  put_text("x", false);
  EXPECT_EQ(memory_screen().cell(25, 1), (Cell{'x', 10, 8}));
}

TEST_F(Frame, DrawSeparatorForEachFocus) {
  // No line end anywhere on row 24: the cursor stands behind the last character
  // written, the line's column 80 when there are no markers.
  struct Case {
    int focus;
    int cursor_column;
  };
  // With focus 1 the last marker is in column 65, which leaves the cursor at 66; with 2 and 3 it
  // is in 79, which leaves it at 80. The values 4 and -1 must behave like 0, without markers.
  for (const Case c : {Case{0, 81}, Case{1, 66}, Case{2, 80}, Case{3, 80}, Case{4, 81}, Case{-1, 81}}) {
    const int focus = c.focus;
    draw_separator(3);  // markers of an earlier focus must go
    draw_separator(focus);
    const ExpectedRow row{separator_text(focus), separator_colours(focus)};
    expect_rows(24, &row, 1);
    EXPECT_EQ(memory_screen().cursor_row(), 24) << focus;
    EXPECT_EQ(memory_screen().cursor_column(), c.cursor_column) << focus;
    move_cursor(25, 1);
    put_text("x", false);
    EXPECT_EQ(memory_screen().cell(25, 1).foreground, 9) << "left in the colour ble";
  }
  // The last case, -1, has no markers; 0xC1 is the junction character in code page 737.
  EXPECT_EQ(memory_screen().char_at(24, 66), 0xC1);
}

TEST_F(Frame, SeparatorMarkersAreCodes24And25) {
  draw_separator(2);
  // These codes are compared as plain numbers, without to_cp737, so a wrong arrow in the
  // conversion cannot hide a wrong one on the screen.
  EXPECT_EQ(memory_screen().char_at(24, 67), 24);
  EXPECT_EQ(memory_screen().char_at(24, 79), 24);
  EXPECT_EQ(memory_screen().char_at(24, 65), 0xC4);
  draw_separator(3);
  EXPECT_EQ(memory_screen().char_at(24, 79), 25);
  EXPECT_EQ(memory_screen().char_at(24, 80), 0xC4);
}

TEST_F(Frame, ClearTableRemovesTextsAndHighlight) {
  draw_frame();
  // Foreign colours and a table filled with X: clear_table has to bring back both the blanks with
  // their column lines and the colours 10 on 8.
  set_colours(13, 8);
  for (int row = 4; row <= 23; ++row) {
    move_cursor(row, 1);
    put_text(std::string(65, 'X'), false);
  }
  move_cursor(10, 70);
  put_text("panel", false);
  clear_table();
  for (int row = 4; row <= 23; ++row) {
    const ScreenBuffer& s = memory_screen();
    const std::string text = to_cp737(kTableRow);
    for (int column = 1; column <= 65; ++column) {
      EXPECT_EQ(s.cell(row, column), (Cell{static_cast<unsigned char>(text[column - 1]), 10, 8}))
          << row << "," << column;
    }
    EXPECT_EQ(s.char_at(row, 66), 0xB3) << "the vertical line is not touched";
  }
  EXPECT_EQ(memory_screen().char_at(10, 70), 'p') << "the side panel is not touched";
  move_cursor(25, 1);
  put_text("x", false);
  EXPECT_EQ(memory_screen().cell(25, 1).foreground, 10);
}

}  // namespace
