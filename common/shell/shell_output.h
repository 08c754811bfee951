#pragma once
// What a host program prints, made fit for the screen: the interpreter named by COMSPEC
// writes UTF-8 with LF or CR LF line ends; the screen holds CP737 bytes.

#include <functional>
#include <string>
#include <string_view>

/// UTF-8 to CP737 wherever a character has a CP737 byte; every other byte (a character
/// CP737 lacks, a byte that is no UTF-8) is kept as it is, so nothing printed is lost.
std::string host_text_to_cp737(std::string_view host_text);

/// Cuts a byte stream into screen lines and hands them to `put` (text, line end), the
/// signature of put_console_text, which acts on the DOS console's control bytes (CR,
/// BS, BEL, TAB) as the screen shows them. A line end is LF, a CR right before it is
/// dropped. What comes before a line end is handed on as soon as it arrives, without a
/// line end, so that a line that a program builds up (a count that CR takes back) shows
/// as it goes, and memory stays bounded whatever the program prints. Bytes may arrive
/// in any pieces: a UTF-8 character split between two feeds stays whole, and a CR at
/// the end of a feed waits for the next, where it may be the first half of a CR LF.
class ScreenLineSplitter {
 public:
  using Put = std::function<void(std::string_view text, bool line_end)>;
  explicit ScreenLineSplitter(Put put);

  void feed(std::string_view bytes);
  /// Hands on a last line that had no line end, with a line end.
  void finish();

 private:
  void emit(std::string_view raw, bool line_end);

  Put put_;
  std::string held_back_;   // the start of a character, or a CR, that waits for more
  bool line_open_ = false;  // something was handed on since the last line end
};
