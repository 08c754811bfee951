#include "common/administrator_note.h"

#include "common/stream_devices.h"

namespace {

std::string& kept_note() {
  static std::string note;
  return note;
}

}  // namespace

void note_for_administrator(std::string_view line) { kept_note() = line; }

const std::string& administrator_note() { return kept_note(); }

void write_administrator_note() noexcept {
  std::string& note = kept_note();
  if (note.empty()) return;
  try {
    write_standard_error(note + "\n");
  } catch (...) {
    // A break or a signal during the write: the report is out already, the note is not
    // worth a second failure.
  }
  note.clear();
}
