/*
 * Program output is turned into CP737 text and passed to `put_` piece by piece. feed() joins new
 * bytes to what the last call held back, emits each finished line, then emits the open remainder
 * except a tail that can't be judged yet. finish() must come last, or that tail and the open
 * line's end are never handed on.
 */
#include "common/shell/shell_output.h"

#include <optional>

#include "common/text/cp737.h"
#include "common/text/utf8.h"

namespace {

// How many bytes at the end of `bytes` may be the start of a character whose other
// bytes have not arrived yet.
std::size_t incomplete_tail(std::string_view bytes) {
  const std::size_t size = bytes.size();
  // A UTF-8 character has at most four bytes, so an unfinished one has at most three: for a tail
  // of E2 82, 82 is skipped and E2 gives 2.
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    return decode_utf8(bytes.substr(size - back)).status == Utf8Character::Status::incomplete ? back : 0;
  }
  return 0;
}

}  // namespace

std::string host_text_to_cp737(std::string_view host_text) {
  std::string screen;
  screen.reserve(host_text.size());
  std::size_t at = 0;
  while (at < host_text.size()) {
    const Utf8Character character = decode_utf8(host_text.substr(at));
    if (character.status != Utf8Character::Status::character) {
      screen += host_text[at];  // no UTF-8: the byte as it came
      at += 1;
      continue;
    }
    const std::optional<unsigned char> byte =
        character.length > 1 ? unicode_to_cp737(character.code_point) : std::nullopt;
    if (byte) {
      screen += static_cast<char>(*byte);
    } else {
      screen.append(host_text.substr(at, character.length));
    }
    at += character.length;
  }
  return screen;
}

ScreenLineSplitter::ScreenLineSplitter(Put put) : put_(std::move(put)) {}

void ScreenLineSplitter::feed(std::string_view bytes) {
  std::string joined = std::move(held_back_);
  held_back_.clear();
  joined.append(bytes);
  std::string_view rest(joined);
  for (std::size_t newline; (newline = rest.find('\n')) != std::string_view::npos;) {
    std::string_view line = rest.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    emit(line, true);
    rest.remove_prefix(newline + 1);
  }
  // At most three bytes wait here. "ab\r" emits "ab" and holds the CR; a following "\n" then ends
  // the line without adding text.
  std::size_t keep = incomplete_tail(rest);
  if (keep == 0 && !rest.empty() && rest.back() == '\r') keep = 1;
  held_back_.assign(rest.substr(rest.size() - keep));
  emit(rest.substr(0, rest.size() - keep), false);
}

void ScreenLineSplitter::finish() {
  // After "ab\n" nothing is open, so no extra blank line appears.
  if (held_back_.empty() && !line_open_) return;
  const std::string last = std::move(held_back_);
  held_back_.clear();
  emit(last, true);
}

void ScreenLineSplitter::emit(std::string_view raw, bool line_end) {
  if (raw.empty() && !line_end) return;
  put_(host_text_to_cp737(raw), line_end);
  line_open_ = !line_end;
}
