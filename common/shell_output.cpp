#include "common/shell_output.h"

#include <optional>

#include "common/cp737.h"

namespace {

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // 0: not a valid sequence at this position
};

// Strict UTF-8: overlong forms, surrogates and values past U+10FFFF are not characters,
// so their bytes are kept as they came instead of turning into some other glyph.
Decoded decode_utf8(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) return {lead, 1};
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  if (at + length > bytes.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if ((next & 0xC0) != 0x80) return {};
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length};
}

// How many bytes at the end of `bytes` may be the start of a character whose other
// bytes have not arrived yet.
std::size_t incomplete_tail(std::string_view bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t length = 1;
    if ((byte & 0xE0) == 0xC0) length = 2;
    else if ((byte & 0xF0) == 0xE0) length = 3;
    else if ((byte & 0xF8) == 0xF0) length = 4;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

std::string host_text_to_cp737(std::string_view host_text) {
  std::string screen;
  screen.reserve(host_text.size());
  std::size_t at = 0;
  while (at < host_text.size()) {
    const Decoded decoded = decode_utf8(host_text, at);
    if (decoded.length == 1) {
      screen += host_text[at];
    } else if (decoded.length > 1) {
      if (const std::optional<unsigned char> byte = unicode_to_cp737(decoded.code_point)) {
        screen += static_cast<char>(*byte);
      } else {
        screen.append(host_text.substr(at, decoded.length));
      }
    } else {
      screen += host_text[at];
      at += 1;
      continue;
    }
    at += decoded.length;
  }
  return screen;
}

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
  if (pending_.size() > long_line_) {
    // Keep a CR too: it may be the first half of a CR LF.
    std::size_t keep = incomplete_tail(pending_);
    if (keep == 0 && pending_.back() == '\r') keep = 1;
    emit(std::string_view(pending_).substr(0, pending_.size() - keep), false);
    pending_.erase(0, pending_.size() - keep);
  }
}

void ScreenLineSplitter::finish() {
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
