#pragma once
// What a host program prints, made fit for the screen: the interpreter named by COMSPEC
// writes UTF-8 with LF or CR LF line ends; the screen holds CP737 bytes.

#include <functional>
#include <string>
#include <string_view>

/// UTF-8 to CP737 wherever a character has a CP737 byte; every other byte (a character
/// CP737 lacks, a byte that is no UTF-8) is kept as it is, so nothing printed is lost.
std::string host_text_to_cp737(std::string_view host_text);

/// Cuts a byte stream into screen lines and hands each to `put` (text, line end), the
/// signature of put_text. A line end is LF, a CR right before it is dropped; a tab
/// becomes blanks up to the next multiple of 8 columns, as the DOS console shows it.
/// A line that grows past `long_line` bytes is handed on in pieces without a line end
/// (the screen wraps it), so memory stays bounded whatever the program prints. Bytes
/// may arrive in any pieces: a UTF-8 character split between two feeds stays whole.
class ScreenLineSplitter {
 public:
  using Put = std::function<void(std::string_view text, bool line_end)>;
  explicit ScreenLineSplitter(Put put, std::size_t long_line = 4096);

  void feed(std::string_view bytes);
  /// Hands on a last line that had no line end, with a line end.
  void finish();

 private:
  void emit(std::string_view raw, bool line_end);

  Put put_;
  std::size_t long_line_;
  std::string pending_;
  int column_ = 0;  // screen column within the current line, for tab stops
};
