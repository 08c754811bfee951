/*
 * One static string, built on first use, carries the line from setter to taker.
 */
#include "common/host/administrator_note.h"

#include <utility>

namespace {

std::string& kept_note() {
  static std::string note;
  return note;
}

}  // namespace

void note_for_administrator(std::string_view line) { kept_note() = line; }

// The clear is needed: a moved-from string's content is unspecified.
std::string take_administrator_note() {
  std::string note = std::move(kept_note());
  kept_note().clear();
  return note;
}
