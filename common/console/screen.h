#pragma once
// The screen in memory, the truth of what the operator sees: cells of a CP737 byte and
// a colour attribute, a cursor and the current colours. The terminal renders it.

#include <cstdint>
#include <string_view>
#include <vector>

struct Cell {
  unsigned char ch = ' ';
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool operator==(const Cell&) const = default;
};

class ScreenBuffer {
 public:
  /// 25 rows for the text screen, 30 for the graphics screen; 80 columns. The last row
  /// lies outside the print area: a line end on the row above it scrolls rows 1 to
  /// rows-1 and leaves the last row alone. A line end on the last row itself (texts
  /// are written there by position) does the same: the print area scrolls and the
  /// cursor goes to column 1 of the print area's last row, so that nothing ever
  /// scrolls the last row away. A text that runs on past column 80 of the last row
  /// continues there too.
  explicit ScreenBuffer(int rows, int columns = 80);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }

  /// Fail with "Illegal function call" when out of range.
  void move_cursor(int row, int column);
  void set_colours(int foreground, int background);
  void put_text(std::string_view text, bool line_end);
  /// The DOS console's CR: to column 1 of the cursor's row (also from behind column 80).
  void carriage_return();
  /// The DOS console's BS: one column back; at column 1 the cursor stays.
  void backspace();
  /// Rows 1 to rows-1 blank in the current colours; the cursor to row 1, column 1.
  void clear_screen();
  unsigned char char_at(int row, int column) const;
  const Cell& cell(int row, int column) const;  // 1-based, unchecked beyond assert
  /// Whether the cell was ever written (by a text or a clear; a scroll moves the marks
  /// up with the cells and writes the new blank row). A cell never written still shows
  /// what the terminal showed before this program: the renderer leaves it alone, so a
  /// hand-over between programs looks as it did on DOS, and the terminal's own lines
  /// scroll up with the print area.
  bool written(int row, int column) const;
  /// Every row, the last one included, blank in the current colours; cursor to 1,1.
  /// The graphics screen starts so.
  void clear_all();
  int foreground() const { return foreground_; }
  int background() const { return background_; }

  /// Counts every change; the renderer compares it to know whether to present.
  std::uint64_t generation() const { return generation_; }
  /// Counts the scrolls of the print area; the renderer scrolls the terminal as often.
  std::uint64_t scrolls() const { return scrolls_; }

 private:
  void line_end();
  void scroll_print_area();

  int rows_;
  int columns_;
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column - 1);
  }

  std::vector<Cell> cells_;
  std::vector<bool> written_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;  // may be columns_+1: behind a text that ended in the last column
  std::uint8_t foreground_ = 7;
  std::uint8_t background_ = 0;
  std::uint64_t generation_ = 0;
  std::uint64_t scrolls_ = 0;
};
