/*
 * Shows the prepared profile list a page at a time and turns keys into a choice. The list's
 * channel stays open between pages, so its reading position decides what the next page holds.
 * choose_row moves the bar for both the list and the side menu, and select_profile acts on its
 * result: a position, a page change, a way out or a call for the menu.
 */
#include "cutorder/select.h"

#include <string>
#include <string_view>

#include "common/console/console.h"
#include "common/console/program_start.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "cutorder/colours.h"
#include "cutorder/frame.h"
#include "cutorder/remove.h"
#include "cutorder/texts.h"

namespace {

constexpr int kPageRows = 20;
constexpr int kFirstListRow = 4;
constexpr int kTableFirstColumn = 1;
constexpr int kTableLastColumn = 65;
constexpr int kPanelLastColumn = 80;
constexpr int kMenuFirstRow = 6;
constexpr int kMenuLastRow = 8;

constexpr unsigned char kDot = 250;  // "·" in code page 737

// The four cells of a list row.
struct CellPlace {
  int column;
  std::size_t width;
};
// The cells cover columns 1-15, 17-43, 45-50 and 52-65, with one free column between neighbours;
// the last ends at kTableLastColumn.
constexpr CellPlace kCells[] = {{1, 15}, {17, 27}, {45, 6}, {52, 14}};

// The lengths are given because the first byte is zero: without them each string would come out
// empty.
const std::string kUp("\0H", 2), kDown("\0P", 2), kPageDown("\0Q", 2), kRight("\0M", 2);

std::string row_text(int row, int first_column, int last_column) {
  std::string text;
  text.reserve(static_cast<std::size_t>(last_column - first_column + 1));
  for (int column = first_column; column <= last_column; ++column) text += static_cast<char>(char_at(row, column));
  return text;
}

void write_at(int row, int column, std::string_view text) {
  move_cursor(row, column);
  put_text(text, true);
}

// For a marked line the dots go first and the texts over them, so dots stay only behind a short
// text: 6 bytes in the 15-wide cell leave 9 dots. Longer texts are cut to the cell.
void show_list_row(int row, const ProfileLine& line) {
  if (line.marked_flag == "1") {
    for (const CellPlace& cell : kCells) write_at(row, cell.column, std::string(cell.width, static_cast<char>(kDot)));
  }
  const std::string* texts[] = {&line.entry.profile_code, &line.entry.profile_description, &line.entry.paint_code,
                                &line.entry.paint_description};
  for (std::size_t i = 0; i < std::size(kCells); ++i) {
    const std::string_view text = *texts[i];
    write_at(row, kCells[i].column, text.substr(0, kCells[i].width));
  }
}

// The next page from where the list stands; gives the number of entries shown.
int show_page() {
  ProfileLine line;
  int shown = 0;
  while (shown < kPageRows && !at_end(channel::kProfileList)) {
    read_profile_line(channel::kProfileList, line);
    ++shown;
    show_list_row(shown + kFirstListRow - 1, line);
  }
  return shown;
}

void open_profile_list(const Installation& installation) {
  open_file(installation.temporary_file(temp_name::kProfileList), channel::kProfileList, FileMode::reading);
}

}  // namespace

int choose_row(int first_column, int last_column, int first_row, int last_row) {
  int result = 1;
  for (;;) {
    // The row follows from the position. On rows 4 to 23, moving up from position 1 gives 0 and
    // row 3, which wraps to position 20 on row 23.
    int row = first_row - 1 + result;
    if (row < first_row) {
      result = last_row - first_row + 1;
      row = last_row;
    }
    if (row > last_row) {
      result = 1;
      row = first_row;
    }
    const std::string saved = row_text(row, first_column, last_column);
    zhroma("mov");
    write_at(row, first_column, saved);
    // Set back at once, so that the row is rewritten in this colour when the bar leaves it.
    zhroma("prasino");

    for (;;) {
      const std::string key = wait_key();
      if (key == kUp || key == "8" || key == kDown || key == "2") {
        write_at(row, first_column, saved);
        result += (key == kUp || key == "8") ? -1 : 1;
        break;
      }
      // The ways out from here on leave the row highlighted; only a move writes it back.
      if (key == "\r") return result;
      if (key == "\x1b" || key == "*") return kChooseLeave;
      if (key == kPageDown || key == "3") return kChooseNextPage;
      // Carries the position along: position 3 gives -13, and select_profile gets it back as -10 -
      // (-13) = 3.
      if (key == kRight || key == "6") return kChooseMenuBase - result;
      beep();
    }
  }
}

int side_menu() {
  const ScreenTexts& texts = screen_texts();
  for (int row = 5; row <= 23; ++row) write_at(row, kPanelColumn, kPanelBlanks);
  zhroma("prasino");
  write_at(kMenuFirstRow, kPanelColumn, texts.menu_continue);
  write_at(kMenuFirstRow + 1, kPanelColumn, texts.menu_delete);
  write_at(kMenuFirstRow + 2, kPanelColumn, texts.menu_go_back);
  zhroma("kitrino");
  show_message(texts.menu_key_help);
  draw_separator(kFocusSidePanel);
  return choose_row(kPanelColumn, kPanelLastColumn, kMenuFirstRow, kMenuLastRow);
}

std::int64_t select_profile(const Installation& installation) {
  draw_separator(kFocusTable);
  zhroma("kitrino");
  show_message(screen_texts().choose_profile);
  zhroma("prasino");

  open_profile_list(installation);
  std::int64_t page = 0;
  int position_on_page = 0;
  bool menu_follows = false;
  for (;;) {
    const int shown = show_page();
    // The last row follows from the entries shown, so the bar stays off empty rows: 7 entries give
    // rows 4 to 10.
    const int result = choose_row(kTableFirstColumn, kTableLastColumn, kFirstListRow, kFirstListRow + shown - 1);
    if (result == kChooseLeave) {
      close_file(channel::kProfileList);
      run_program(installation.program("morvissa.exe"));
    }
    if (result == kChooseNextPage) {
      // Tested before a page is read, so a list of exactly 20 entries starts again instead of
      // showing an empty second page. The page number must go back to 0 with it, as the chosen
      // position is computed from it.
      if (at_end(channel::kProfileList)) {
        // Past the last page the list starts again from its first entry.
        close_file(channel::kProfileList);
        clear_table();
        open_profile_list(installation);
        page = 0;
      } else {
        ++page;
        clear_table();
      }
      continue;
    }
    if (result < kChooseMenuBase) {
      position_on_page = kChooseMenuBase - result;
      menu_follows = true;
    } else {
      position_on_page = result;
    }
    break;
  }

  // Pages count from 0 and positions from 1: position 5 on the third page is 2 * 20 + 5 = 45.
  const std::int64_t chosen_position = page * kPageRows + position_on_page;
  close_file(channel::kProfileList);

  if (menu_follows) {
    const int choice = side_menu();
    if (choice == kMenuDelete) delete_profile_cuts(installation, chosen_position);
    // Deletion does not return, so this takes the go-back entry and also the negative results,
    // such as Esc or page down in the menu.
    if (choice != kMenuContinue) run_program(installation.program("talvenor.exe"));
  }
  zhroma("prasino");
  return chosen_position;
}
