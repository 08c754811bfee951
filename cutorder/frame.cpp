/*
 * Draws the fixed screen parts by moving the cursor to absolute positions and writing CP737 text.
 * Strings are converted on first use and kept in function statics, so redrawing costs no
 * conversion. A full draw goes from the separator through blank rows to labels and ends in the
 * table clearing; later writes overlay earlier ones.
 */
#include "cutorder/frame.h"

#include <string>

#include "common/console/console.h"
#include "common/text/cp737.h"
#include "cutorder/colours.h"

namespace {

// Repeats first and converts once at the end: "─" is three bytes in UTF-8 but one in CP737, so the
// result's size equals its columns. A count of zero or less gives an empty string.
std::string repeated(std::string_view utf8, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += utf8;
  return to_cp737(out);
}

void text_at(int row, int column, const std::string& text, bool line_end = true) {
  move_cursor(row, column);
  put_text(text, line_end);
}

constexpr char kArrowUp = '\x18';
constexpr char kArrowDown = '\x19';
constexpr char kArrowRight = '\x10';

}  // namespace

void draw_separator(int focus) {
  static const std::string kLine = repeated("─", 65) + to_cp737("┴") + repeated("─", 14);
  zhroma("ble");
  text_at(24, 1, kLine, false);

  zhroma("kitrino");
  // Markers stand only in odd columns, so the junction in column 66 always stays.
  int first = 0, last = 0;
  char marker = kArrowUp;
  // The redrawn line has already wiped the old markers. The table gets 33 (1, 3 to 65), the side
  // panel 7; another value leaves first at 0 and the line plain.
  switch (focus) {
    case kFocusTable: first = 1, last = 65; break;
    case kFocusSidePanel: first = 67, last = 79; break;
    case kFocusMessageRow: first = 1, last = 79, marker = kArrowDown; break;
    default: break;
  }
  if (first != 0) {
    const std::string one(1, marker);
    for (int column = first; column <= last; column += 2) text_at(24, column, one, false);
  }
  zhroma("ble");
}

void clear_table() {
  // 15 + 1 + 27 + 1 + 6 + 1 + 14 = 65 columns; the rules must line up with those in the headings.
  static const std::string kEmptyRow = to_cp737("               │                           ║      │              ");
  zhroma("prasino");
  for (int row = 4; row <= 23; ++row) text_at(row, 1, kEmptyRow);
}

void draw_frame() {
  static const std::string kTop = to_cp737("│");
  static const std::string kPanelJoin = to_cp737("╪") + repeated("═", 14);
  static const std::string kBlankRow = std::string(65, ' ') + to_cp737("│") + std::string(14, ' ');
  static const std::string kPanelLine = repeated("═", 14);
  static const std::string kHeading1 = to_cp737("Κωδικός        │Περιγραφή                  ║Κωδικ.│Περιγραφή     ");
  static const std::string kHeading2 = to_cp737("προφίλ         │προφίλ                     ║βαφής │βαφής         ");
  static const std::string kHeadingLine = to_cp737("═══════════════╪═══════════════════════════╬══════╪══════════════");
  static const std::string kMenuLabel = repeated("═", 2) + std::string(1, kArrowRight) + to_cp737(": Μενού");
  static const std::string kContinue = to_cp737("Συνέχεια      ");
  static const std::string kDelete = to_cp737("Διαγραφή      ");
  static const std::string kReturn = to_cp737("Επιστροφή     ");
  static const std::string kTitle = to_cp737("Tirva - P3    ");
  static const std::string kAutomatic = to_cp737("Αυτόματο      ");

  draw_separator(kFocusTable);
  text_at(1, 66, kTop);
  text_at(2, 66, kPanelJoin);
  // These rows span all 80 columns, so whatever stands in rows 3 to 23 must be written afterwards.
  for (int row = 3; row <= 23; ++row) text_at(row, 1, kBlankRow);
  text_at(4, 67, kPanelLine);

  zhroma("kitrino");
  text_at(1, 1, kHeading1);
  text_at(2, 1, kHeading2);
  text_at(3, 1, kHeadingLine);
  text_at(5, 67, kMenuLabel);

  zhroma("gri");
  text_at(6, 67, kContinue);
  text_at(7, 67, kDelete);
  text_at(8, 67, kReturn);

  zhroma("prasino");
  text_at(1, 67, kTitle);
  text_at(3, 67, kAutomatic);

  zhroma("prasino");
  clear_table();
}
