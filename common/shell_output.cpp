/*
 * Bytes gather in `pending_` until an LF completes the line, which emit() converts to CP737,
 * expands at tab stops and passes to `put_`. An unfinished line normally stays unseen until its LF
 * or finish(); only one longer than `long_line_` goes out early in pieces, with `column_` carrying
 * the tab position from piece to piece.
 */
#include "common/shell_output.h"

#include <optional>

#include "common/cp737.h"
#include "common/utf8.h"

namespace {

// How many bytes at the end of `bytes` may be the start of a character whose other
// bytes have not arrived yet.
std::size_t incomplete_tail(std::string_view bytes) {
  const std::size_t size = bytes.size();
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
    // One-byte characters skip the lookup, so ASCII and control bytes pass through unchanged.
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

// With a floor of 4, an early piece comes from at least five bytes; at most three are kept, so it
// is never empty.
ScreenLineSplitter::ScreenLineSplitter(Put put, std::size_t long_line)
    : put_(std::move(put)), long_line_(long_line < 4 ? 4 : long_line) {}

void ScreenLineSplitter::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    if (newline == std::string_view::npos) {
      pending_.append(bytes);
      break;
    }
    pending_.append(bytes.substr(0, newline));
    bytes.remove_prefix(newline + 1);
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    emit(pending_, true);
    pending_.clear();
  }
  // Tested only after all LFs are consumed, so a line completed within this feed goes out whole,
  // whatever its length.
  if (pending_.size() > long_line_) {
    // Keep a CR too: it may be the first half of a CR LF.
    std::size_t keep = incomplete_tail(pending_);
    if (keep == 0 && pending_.back() == '\r') keep = 1;
    emit(std::string_view(pending_).substr(0, pending_.size() - keep), false);
    pending_.erase(0, pending_.size() - keep);
  }
}

void ScreenLineSplitter::finish() {
  // A nonzero column means pieces of this line already went out, so its line end is still owed
  // even with nothing pending.
  if (pending_.empty() && column_ == 0) return;
  emit(pending_, true);
  pending_.clear();
}

void ScreenLineSplitter::emit(std::string_view raw, bool line_end) {
  const std::string converted = host_text_to_cp737(raw);
  std::string text;
  text.reserve(converted.size());
  for (const char c : converted) {
    if (c == '\t') {
      // Columns count converted bytes, so a two-byte Greek letter takes one. A tab at column 2
      // adds six blanks; at column 8 it adds eight, since the loop runs before testing.
      do {
        text += ' ';
        ++column_;
      } while (column_ % 8 != 0);
    } else {
      text += c;
      ++column_;
    }
  }
  if (line_end) column_ = 0;
  put_(text, line_end);
}
