#pragma once
// The numeric value of a mark value (field 30 of a cut), which is stored as text.

#include <string_view>

/// The value of the number that `text` begins with, after leading blanks, tabs and line
/// feeds: ordinary decimal notation (optional sign, digits, an optional decimal point,
/// an optional exponent E or D with optional sign), or after "&H" / "&O" (either case)
/// a hexadecimal or octal integer. A text that does not begin with a number is 0.
double numeric_value(std::string_view text);

/// Whether the mark value marks its entry: its numeric value is above zero.
bool marks_entry(std::string_view mark_value);
