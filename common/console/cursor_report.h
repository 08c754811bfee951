#pragma once
// The terminal's answer to ESC [ 6 n, the cursor position report (ESC [ row ; column R),
// found among the bytes read from the terminal. Pure: no I/O.

#include <optional>
#include <string>

struct CursorPosition {
  int row = 1, column = 1;  // 1-based, as the terminal counts
  bool operator==(const CursorPosition&) const = default;
};

/// The first complete report in `bytes`, taken out of them: what stays is what was typed
/// before and after it, in order. nullopt (and `bytes` unchanged) when none is there yet.
std::optional<CursorPosition> take_cursor_report(std::string& bytes);

/// The question that asks for the report.
inline constexpr char kCursorReportQuery[] = "\x1b[6n";
