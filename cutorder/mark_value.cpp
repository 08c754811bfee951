#include "cutorder/mark_value.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int digit_value(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value < base ? value : -1;
}

double integer_value(std::string_view digits, int base) {
  double value = 0;
  for (char c : digits) {
    const int d = digit_value(c, base);
    if (d < 0) break;
    value = value * base + d;
  }
  return value;
}

// The number is cut out by hand and handed to from_chars in plain form: strtod would
// also take "0x1p3", "inf" and "nan", would not know the D exponent, and follows the
// locale's decimal point.
double decimal_value(std::string_view text) {
  std::size_t i = 0;
  std::string plain;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The decimal magnitude of the mantissa, to tell an overflow from an underflow.
  long magnitude = 0;
  bool significant = false;
  bool any_digit = false;
  while (i < text.size() && is_digit(text[i])) {
    if (text[i] != '0') significant = true;
    if (significant) ++magnitude;
    plain += text[i++];
    any_digit = true;
  }
  if (i < text.size() && text[i] == '.') {
    plain += text[i++];
    while (i < text.size() && is_digit(text[i])) {
      if (text[i] != '0') significant = true;
      if (!significant) --magnitude;
      plain += text[i++];
      any_digit = true;
    }
  }
  if (!any_digit || !significant) return 0;
  long exponent_value = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::size_t j = i + 1;
    bool exponent_negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent_negative = text[j++] == '-';
    const std::size_t first_exponent_digit = j;
    while (j < text.size() && is_digit(text[j])) {
      // Far beyond any double's range already; saturate instead of overflowing.
      if (exponent_value < 100000) exponent_value = exponent_value * 10 + (text[j] - '0');
      ++j;
    }
    // "1E" or "1E+" is the number 1 followed by other text.
    if (j > first_exponent_digit) {
      if (exponent_negative) exponent_value = -exponent_value;
      plain += 'e';
      plain += std::to_string(exponent_value);
    }
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) value = magnitude + exponent_value > 0 ? HUGE_VAL : 0.0;
  return negative ? -value : value;
}

}  // namespace

double numeric_value(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\n')) ++start;
  text.remove_prefix(start);
  if (text.size() >= 2 && text[0] == '&') {
    if (text[1] == 'H' || text[1] == 'h') return integer_value(text.substr(2), 16);
    if (text[1] == 'O' || text[1] == 'o') return integer_value(text.substr(2), 8);
  }
  return decimal_value(text);
}

bool marks_entry(std::string_view mark_value) {
  // The cutting program writes "0" or "1" for nearly every cut: a lone digit is its own
  // value, without the general parse that runs for every cut of the working group.
  if (mark_value.size() == 1 && mark_value[0] >= '0' && mark_value[0] <= '9') return mark_value[0] != '0';
  return numeric_value(mark_value) > 0.0;
}
