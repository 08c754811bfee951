#include "common/console/screen.h"

#include <algorithm>
#include <cassert>

#include "common/host/error.h"

ScreenBuffer::ScreenBuffer(int rows, int columns)
    : rows_(rows),
      columns_(columns),
      cells_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)),
      written_(cells_.size(), false) {
  assert(rows >= 2 && columns >= 1);
}

void ScreenBuffer::move_cursor(int row, int column) {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) fail(msg::kIllegalFunctionCall);
  cursor_row_ = row;
  cursor_column_ = column;
}

void ScreenBuffer::set_colours(int foreground, int background) {
  if (foreground < 0 || foreground > 15 || background < 0 || background > 15) {
    fail(msg::kIllegalFunctionCall);
  }
  // The background is kept as given; how it shows (modulo 8 on the text screen) is the
  // renderer's business, and char_at-style checks can still see the index that was set.
  foreground_ = static_cast<std::uint8_t>(foreground);
  background_ = static_cast<std::uint8_t>(background);
}

void ScreenBuffer::put_text(std::string_view text, bool line_end) {
  for (char byte : text) {
    // The wrap is taken only when one more byte comes: a text that ends in the last
    // column leaves the cursor behind it, and a line end then moves one row, not two.
    if (cursor_column_ > columns_) this->line_end();
    const std::size_t i = index(cursor_row_, cursor_column_);
    cells_[i] = Cell{static_cast<unsigned char>(byte), foreground_, background_};
    written_[i] = true;
    ++cursor_column_;
  }
  if (!text.empty()) ++generation_;
  if (line_end) this->line_end();
}

void ScreenBuffer::carriage_return() { cursor_column_ = 1; }

void ScreenBuffer::backspace() {
  if (cursor_column_ > 1) --cursor_column_;
}

void ScreenBuffer::line_end() {
  const int last_print_row = rows_ - 1;
  if (cursor_row_ < last_print_row) {
    ++cursor_row_;
  } else {
    // From the last print row, and from the row below the print area too, the print
    // area scrolls and the cursor stands on its last row.
    scroll_print_area();
    cursor_row_ = last_print_row;
  }
  cursor_column_ = 1;
}

void ScreenBuffer::scroll_print_area() {
  const int last_print_row = rows_ - 1;
  const auto first = cells_.begin();
  const auto print_area_end = first + static_cast<std::ptrdiff_t>(index(last_print_row + 1, 1));
  std::copy(first + static_cast<std::ptrdiff_t>(index(2, 1)), print_area_end, first);
  const Cell blank{' ', foreground_, background_};
  std::fill(first + static_cast<std::ptrdiff_t>(index(last_print_row, 1)), print_area_end, blank);
  // The terminal scrolls with the model (the renderer sends the scroll), so what it
  // showed in a cell never written moves up with it and stays unwritten.
  const auto marks = written_.begin();
  const auto marks_end = marks + static_cast<std::ptrdiff_t>(index(last_print_row + 1, 1));
  std::copy(marks + static_cast<std::ptrdiff_t>(index(2, 1)), marks_end, marks);
  std::fill(marks + static_cast<std::ptrdiff_t>(index(last_print_row, 1)), marks_end, true);
  ++scrolls_;
  ++generation_;
}

void ScreenBuffer::clear_screen() {
  const Cell blank{' ', foreground_, background_};
  const std::size_t end = index(rows_, 1);
  std::fill(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(end), blank);
  std::fill(written_.begin(), written_.begin() + static_cast<std::ptrdiff_t>(end), true);
  cursor_row_ = 1;
  cursor_column_ = 1;
  ++generation_;
}

void ScreenBuffer::clear_all() {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', foreground_, background_});
  std::fill(written_.begin(), written_.end(), true);
  cursor_row_ = 1;
  cursor_column_ = 1;
  ++generation_;
}

unsigned char ScreenBuffer::char_at(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) fail(msg::kIllegalFunctionCall);
  return cells_[index(row, column)].ch;
}

const Cell& ScreenBuffer::cell(int row, int column) const {
  assert(row >= 1 && row <= rows_ && column >= 1 && column <= columns_);
  return cells_[index(row, column)];
}

bool ScreenBuffer::written(int row, int column) const {
  assert(row >= 1 && row <= rows_ && column >= 1 && column <= columns_);
  return written_[index(row, column)];
}
