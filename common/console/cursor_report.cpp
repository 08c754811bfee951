#include "common/console/cursor_report.h"

namespace {

// Digits from `at`; the number, and `at` moved behind them. nullopt for no digits or a
// number no terminal reports.
std::optional<int> number_at(const std::string& bytes, std::size_t& at) {
  int value = 0;
  const std::size_t start = at;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
    value = value * 10 + (bytes[at] - '0');
    if (value > 9999) return std::nullopt;
    ++at;
  }
  if (at == start) return std::nullopt;
  return value;
}

}  // namespace

std::optional<CursorPosition> take_cursor_report(std::string& bytes) {
  for (std::size_t start = bytes.find("\x1b["); start != std::string::npos; start = bytes.find("\x1b[", start + 1)) {
    std::size_t at = start + 2;
    const auto row = number_at(bytes, at);
    if (!row || at >= bytes.size() || bytes[at] != ';') continue;
    ++at;
    const auto column = number_at(bytes, at);
    if (!column || at >= bytes.size() || bytes[at] != 'R') continue;
    if (*row < 1 || *column < 1) continue;
    bytes.erase(start, at + 1 - start);
    return CursorPosition{*row, *column};
  }
  return std::nullopt;
}
