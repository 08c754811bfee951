/*
 * Decodes one character from the front of a byte string and encodes one code point onto the end of
 * another. The decoder takes length, payload and smallest allowed value from the lead byte, then
 * folds in six bits per continuation byte. No state is kept between calls, so a caller walks a
 * text by dropping the returned length each time.
 */
#include "common/text/utf8.h"

namespace {

struct LeadByte {
  std::size_t length = 0;  // 0: the byte can lead no character
  char32_t value = 0;      // its payload bits
  char32_t minimum = 0;    // the smallest code point that needs this length
};

// C0h and C1h could only lead an overlong form, F5h-FFh only a value past U+10FFFF:
// they lead nothing, like the continuation bytes 80h-BFh.
LeadByte lead_byte(unsigned char lead) {
  if (lead < 0x80) return {1, lead, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, static_cast<char32_t>(lead & 0x1F), 0x80};
  if (lead >= 0xE0 && lead <= 0xEF) return {3, static_cast<char32_t>(lead & 0x0F), 0x800};
  if (lead >= 0xF0 && lead <= 0xF4) return {4, static_cast<char32_t>(lead & 0x07), 0x10000};
  return {};
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Utf8Character decode_utf8(std::string_view bytes) {
  using Status = Utf8Character::Status;
  const LeadByte lead = lead_byte(static_cast<unsigned char>(bytes[0]));
  if (lead.length == 0) return {Status::invalid, 0, 1};
  char32_t value = lead.value;
  for (std::size_t i = 1; i < lead.length; ++i) {
    // The bytes so far fitted the pattern, so E2h 82h alone is incomplete with length 2, not
    // invalid.
    if (i >= bytes.size()) return {Status::incomplete, 0, bytes.size()};
    const auto next = static_cast<unsigned char>(bytes[i]);
    // E2h 41h gives length 1, which leaves the 41h to be decoded next as "A".
    if (!is_continuation(next)) return {Status::invalid, 0, i};
    value = (value << 6) | (next & 0x3F);
  }
  // The lead byte alone cannot rule these out: E0h 80h 80h yields 0, below 800h, and F4h 90h 80h
  // 80h yields 110000h.
  if (value < lead.minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {Status::invalid, 0, lead.length};
  }
  return {Status::character, value, lead.length};
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    // For 03A3h the top bits give CEh and the low six give A3h.
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}
