/*
 * Drives select_profile, the screen on which a profile is picked, and choose_row, which moves a
 * bar over a block of rows. The tests write a profile list, queue keys and look at the outcome: a
 * position counted from 1 over all the pages, or a started program, which arrives as an exception.
 * Text and colours are then read back from the console in memory, and the list file must be closed
 * whichever way the screen was left.
 */
#include "cutorder/select.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/records/record_channels.h"
#include "cutorder/colours.h"
#include "cutorder/frame.h"
#include "cutorder/texts.h"
#include "tests/unit/cutorder/cutorder_fixture.h"

namespace {

using namespace cutorder_test;

// These keys are two characters long, a NUL and a code, hence the explicit lengths. In the cases
// below the digits 8, 2, 3 and 6 do the same as up, down, page down and right.
const std::string kUp("\0H", 2), kDown("\0P", 2), kPageDown("\0Q", 2), kRight("\0M", 2), kF1("\0;", 2), kLeft("\0K", 2);
// The row under the bar is in kMov and the other rows are in kPrasino, so the colour tells where
// the bar stands.
constexpr int kMov = 13, kPrasino = 10;
constexpr char kDot = static_cast<char>(250);

// All four texts carry the number, so a row in the wrong place or a mixed-up column shows. For the
// numbers used here, up to 45, each text fits its column uncut.
Entry numbered(int n) {
  return Entry{"code" + std::to_string(n), "description " + std::to_string(n), "p" + std::to_string(n),
               "paint " + std::to_string(n)};
}

class SelectProfile : public CutOrderTest {
 protected:
  void SetUp() override {
    CutOrderTest::SetUp();
    install_programs();
    draw_frame();
  }
  void write_numbered_list(int count) {
    std::vector<std::pair<Entry, std::string>> lines;
    for (int n = 1; n <= count; ++n) lines.push_back({numbered(n), "0"});
    write_profile_list(lines);
  }
  // Runs the screen on `keys`; the program that it started, or "" when it returned.
  std::string started_by(std::string_view keys, std::int64_t* position = nullptr) {
    queue_keys(keys);
    try {
      const std::int64_t chosen = select_profile(installation_);
      if (position != nullptr) *position = chosen;
      return "";
    } catch (const ProgramStarted& started) {
      return started.dos_path;
    }
  }
  // Opening for appending keeps the entries, so a test can make this check and then use the same
  // list again. Channel 60 is closed at once to be free for the next call.
  void expect_list_closed() {
    EXPECT_NO_THROW(open_file(installation_.temporary_file("proter06.tmp"), 60, FileMode::appending));
    close_file(60);
  }
};

std::string shown_code(int row) { return screen_text(row, 1, 15); }

TEST_F(SelectProfile, KeysOverPagesGiveTheChosenPosition) {
  struct Case {
    int entries;
    std::string keys;
    std::int64_t position;
    int beeps;
  };
  // A page holds 20 entries, so the position is 20 for each page passed plus the row on the page:
  // with 45 entries, two pages down and two rows down give 40 + 3 = 43. Up and down wrap within
  // the page, which is why up on the third page gives 45 and not 40. In the last case F1 and left
  // are two characters each but beep once, making five beeps.
  const Case cases[] = {
      {1, kUp + kDown + "82\r", 1, 0},
      {1, kPageDown + "\r", 1, 0},
      {5, kUp + "\r", 5, 0},                                    // up on the first row wraps
      {5, kDown + kDown + kDown + kDown + kDown + "\r", 1, 0},  // down on the last wraps
      {5, "8\r", 5, 0},
      {5, "22\r", 3, 0},
      {5, "2" + kUp + "\r", 1, 0},
      {20, kPageDown + "\r", 1, 0},  // the only page: the list starts again
      {20, kPageDown + kDown + "\r", 2, 0},
      {21, kPageDown + "\r", 21, 0},
      {21, kPageDown + kDown + "\r", 21, 0},  // a page of one entry
      {45, kPageDown + kPageDown + kDown + kDown + "\r", 43, 0},
      {45, "33" + kUp + "\r", 45, 0},
      {45, kPageDown + kPageDown + kPageDown + kDown + "\r", 2, 0},  // from the last to the first
      {45, "3" + kDown + "\r", 22, 0},
      {25, "5a" + kF1 + kLeft + "+\r", 1, 5},  // unknown keys beep and change nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + " entries, keys " + ::testing::PrintToString(c.keys));
    write_numbered_list(c.entries);
    const int beeps_before = beeps_heard();
    std::int64_t position = 0;
    EXPECT_EQ(started_by(c.keys, &position), "");
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(beeps_heard() - beeps_before, c.beeps);
    expect_list_closed();
    // The frame is drawn once, in SetUp, so the table is emptied here before the next list, which
    // may be shorter, appears on it.
    clear_table();
  }
}

TEST_F(SelectProfile, ThirdPageOfFortyFiveOnAClearedTable) {
  write_numbered_list(45);
  std::int64_t position = 0;
  EXPECT_EQ(started_by(kPageDown + kPageDown + kDown + kDown + "\r", &position), "");
  EXPECT_EQ(position, 43);
  // The third page begins with entry 41 on row 4, hence 37 + row, and ends with entry 45 on row 8.
  // The rows below held entries 26 to 40 on the page before and must be blank now, with only the
  // column lines left.
  for (int row = 4; row <= 8; ++row) EXPECT_EQ(shown_code(row), pad("code" + std::to_string(37 + row), 15));
  const std::string empty_row = screen_text(9, 1, 65);
  EXPECT_EQ(empty_row.substr(0, 15), pad("", 15));
  for (int row = 9; row <= 23; ++row) EXPECT_EQ(screen_text(row, 1, 65), empty_row) << row;
  EXPECT_EQ(foreground_at(6, 1), kMov);
  EXPECT_EQ(foreground_at(4, 1), kPrasino);

  // Past the last page the list starts again on page 0, the table cleared before.
  clear_table();
  EXPECT_EQ(started_by(kPageDown + kPageDown + kPageDown + "\r", &position), "");
  EXPECT_EQ(position, 1);
  for (int row = 4; row <= 23; ++row) EXPECT_EQ(shown_code(row), pad("code" + std::to_string(row - 3), 15));
}

TEST_F(SelectProfile, RowsShowCellsCutToWidthWithDotsForMarkedEntries) {
  // Each text is longer than its column: 20, 30, 9 and 16 characters are cut to 15, 27, 6 and 14.
  // With the three lines between them the columns fill 65 cells.
  const Entry long_texts{std::string(20, 'A'), std::string(30, 'B'), "PAINTCODE", std::string(16, 'D')};
  const Entry short_texts{"P1", "Bar", "", "White"};
  write_profile_list(
      {{long_texts, "1"}, {short_texts, "1"}, {short_texts, "0"}, {short_texts, ""}, {short_texts, " 1"}});
  std::int64_t position = 0;
  EXPECT_EQ(started_by("\r", &position), "");
  EXPECT_EQ(screen_text(4, 1, 65),
            std::string(15, 'A') + "\xb3" + std::string(27, 'B') + "\xba" + "PAINTC" + "\xb3" + std::string(14, 'D'));
  // Dots fill a marked row up to the column widths, even in the empty third column. The pieces are
  // joined with + because in a single literal the B of "Bar" would be read as another digit of the
  // \xb3 escape.
  EXPECT_EQ(screen_text(5, 1, 65), "P1" + std::string(13, kDot) + "\xb3" + "Bar" + std::string(24, kDot) + "\xba" +
                                       std::string(6, kDot) + "\xb3" + "White" + std::string(9, kDot));
  // Only the exact mark "1" brings dots; "0", an empty mark and " 1" leave the row padded with
  // blanks.
  const std::string unmarked =
      pad("P1", 15) + "\xb3" + pad("Bar", 27) + "\xba" + pad("", 6) + "\xb3" + pad("White", 14);
  for (int row = 6; row <= 8; ++row) EXPECT_EQ(screen_text(row, 1, 65), unmarked) << row;
}

TEST_F(SelectProfile, TheBarRewritesTheRowItReadBack) {
  write_numbered_list(3);
  std::int64_t position = 0;
  EXPECT_EQ(started_by(kDown + "\r", &position), "");
  EXPECT_EQ(position, 2);
  for (int column = 1; column <= 65; ++column) {
    EXPECT_EQ(foreground_at(5, column), kMov) << column;      // the column lines too
    EXPECT_EQ(foreground_at(4, column), kPrasino) << column;  // restored in "prasino"
  }
  EXPECT_EQ(screen_text(5, 1, 15), pad("code2", 15));
  EXPECT_EQ(screen_text(4, 1, 65),
            pad("code1", 15) + "\xb3" + pad("description 1", 27) + "\xba" + pad("p1", 6) + "\xb3" + pad("paint 1", 14));
  EXPECT_EQ(screen_text(25, 1, 80), screen_texts().choose_profile);
  EXPECT_EQ(foreground_at(25, 1), 14);
  EXPECT_EQ(memory_screen().char_at(24, 1), 24);  // the markers point at the table
  EXPECT_EQ(memory_screen().char_at(24, 65), 24);
}

TEST_F(SelectProfile, LeavingTheListStartsTheSiblingProgram) {
  write_numbered_list(30);
  // The third round leaves from the second page, where the list has been read further.
  for (const std::string& keys : {std::string("\x1b"), std::string("*"), kPageDown + "\x1b"}) {
    EXPECT_EQ(started_by(keys), program_path("morvissa.exe")) << ::testing::PrintToString(keys);
    expect_list_closed();
  }
}

TEST_F(SelectProfile, SideMenuResults) {
  struct Case {
    std::string keys;       // on the list, then in the menu
    std::string started;    // program name, or "" when the screen returns
    std::int64_t position;  // when it returns
  };
  // The table starts on row 4, so three steps down put the bar on row 7, which is position 4.
  const std::string row7 = kDown + kDown + kDown;
  const Case cases[] = {
      {row7 + kRight + "\r", "", 4},
      {row7 + "6\r", "", 4},
      {"6\r", "", 1},
      {kPageDown + "6\r", "", 21},
      {row7 + kRight + kDown + kDown + "\r", "talvenor.exe", 0},
      {row7 + kRight + kUp + "\r", "talvenor.exe", 0},  // the bar wraps onto "Επιστροφή"
      {row7 + kRight + "\x1b", "talvenor.exe", 0},
      {row7 + kRight + "*", "talvenor.exe", 0},
      {row7 + kRight + kPageDown, "talvenor.exe", 0},
      {row7 + kRight + "3", "talvenor.exe", 0},
      {row7 + kRight + kRight, "talvenor.exe", 0},
      {row7 + kRight + "6", "talvenor.exe", 0},
      {row7 + kRight + kDown + "\r" + "-", "talvenor.exe", 0},  // delete, not confirmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    write_numbered_list(30);
    write_cuts({make_cut("1", numbered(1), "0", "G")});
    const std::string cuts_before = read_bytes(cuts_path());
    std::int64_t position = 0;
    const std::string started = started_by(c.keys, &position);
    EXPECT_EQ(started, c.started.empty() ? "" : program_path(c.started));
    if (c.started.empty()) {
      EXPECT_EQ(position, c.position);
    }
    EXPECT_EQ(read_bytes(cuts_path()), cuts_before);
    expect_list_closed();
    // The menu has written over parts of the frame, so the next case gets a new one.
    draw_frame();
  }
}

TEST_F(SelectProfile, SideMenuScreen) {
  write_numbered_list(10);
  std::int64_t position = 0;
  EXPECT_EQ(started_by(kDown + kDown + kDown + kRight + "\r", &position), "");
  EXPECT_EQ(position, 4);
  const ScreenTexts& texts = screen_texts();
  EXPECT_EQ(screen_text(6, 67, 80), texts.menu_continue);
  EXPECT_EQ(screen_text(7, 67, 80), texts.menu_delete);
  EXPECT_EQ(screen_text(8, 67, 80), texts.menu_go_back);
  for (int row : {5, 9, 15, 22, 23}) EXPECT_EQ(screen_text(row, 67, 80), pad("", 14)) << row;
  EXPECT_EQ(screen_text(4, 67, 80), std::string(14, '\xcd'));  // row 4 keeps its line
  // The menu has its own bar, on its first item in row 6. Row 7 thus shows two colours at once:
  // the table's bar on the left and an idle menu item on the right.
  EXPECT_EQ(foreground_at(6, 67), kMov);
  EXPECT_EQ(foreground_at(7, 67), kPrasino);
  EXPECT_EQ(foreground_at(7, 1), kMov);  // the table row stays highlighted
  EXPECT_EQ(screen_text(25, 1, 80), texts.menu_key_help);
  EXPECT_EQ(foreground_at(25, 1), 14);
  EXPECT_EQ(memory_screen().char_at(24, 1), 0xc4);  // a plain line under the table
  EXPECT_EQ(memory_screen().char_at(24, 67), 24);
  EXPECT_EQ(memory_screen().char_at(24, 79), 24);
}

TEST_F(SelectProfile, DeletionFromTheMenuAsksForConfirmation) {
  write_numbered_list(5);
  write_cuts({make_cut("1", numbered(1), "0", "G"), make_cut("2", numbered(4), "0", "G")});
  // Three steps down reach position 4 of the list, although its cut is only the second in the cuts
  // file. The cut to delete must be found by its profile, not by counting cuts.
  EXPECT_EQ(started_by(kDown + kDown + kDown + kRight + kDown + "\r" + "+"), program_path("talvenor.exe"));
  const std::vector<CutTexts> left = read_cuts_back(cuts_file(installation_));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].entry(), numbered(1));
}

TEST(ChooseRow, ResultsOverABlock) {
  // Enter gives the row counted from 1 within the block, and right gives -10 minus that row, so
  // the caller still learns where the bar was: -13 on the third. Escape and * give -1 and page
  // down gives -3, whatever the row. An unknown key such as "x" is passed over.
  struct Case {
    std::string keys;
    int result;
  };
  // clang-format off
  const Case cases[] = {
      {"\r", 1},           {kDown + "\r", 2},         {kUp + "\r", 3},      {kDown + kDown + kDown + "\r", 1},
      {"\x1b", -1},        {"*", -1},                 {kPageDown, -3},      {"3", -3},
      {kRight, -11},       {kDown + kDown + "6", -13}, {kDown + kRight, -12}, {"x" + kUp + "\r", 3},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A new console for each case removes the bar's colour left by the case before.
    use_memory_console(ScreenKind::text);
    zhroma("prasino");
    for (int row = 10; row <= 12; ++row) {
      move_cursor(row, 5);
      put_text("row" + std::to_string(row), false);
    }
    queue_keys(c.keys);
    EXPECT_EQ(choose_row(5, 9, 10, 12), c.result) << ::testing::PrintToString(c.keys);
    EXPECT_EQ(screen_text(10, 5, 9), "row10");
    // Column 4 lies just left of the block and was never written, so it must still have the colour
    // of an untouched cell.
    EXPECT_EQ(memory_screen().cell(10, 4).foreground, 7);  // nothing outside the block
  }
}

TEST(ChooseRow, WaitsForAKey) {
  use_memory_console(ScreenKind::text);
  // With no key queued the memory console throws instead of waiting. The bar must already be drawn
  // by then, or the user would face a screen that shows no choice.
  EXPECT_THROW(choose_row(1, 10, 1, 3), NoKeyQueued);
  EXPECT_EQ(memory_screen().cell(1, 1).foreground, kMov);  // the bar is on the first row
}

}  // namespace
