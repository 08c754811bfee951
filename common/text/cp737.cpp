#include "common/text/cp737.h"

#include <array>
#include <stdexcept>
#include <unordered_map>

#include "common/text/utf8.h"

namespace {

// The PC's glyphs for the control range: on DOS these bytes show as pictures, so a
// byte from a data file always paints a cell and never drives the terminal.
constexpr std::array<char32_t, 32> kControlGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h
};
constexpr char32_t kHouse = 0x2302;  // 7Fh

// 80h-FFh: Greek letters, box drawing, and a few symbols (the Unicode mapping file
// of code page 737).
constexpr std::array<char32_t, 128> kHighHalf = {
    0x0391, 0x0392, 0x0393, 0x0394, 0x0395, 0x0396, 0x0397, 0x0398,  // 80h
    0x0399, 0x039A, 0x039B, 0x039C, 0x039D, 0x039E, 0x039F, 0x03A0,  // 88h
    0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03A6, 0x03A7, 0x03A8, 0x03A9,  // 90h
    0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03B7, 0x03B8,  // 98h
    0x03B9, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BE, 0x03BF, 0x03C0,  // A0h
    0x03C1, 0x03C3, 0x03C2, 0x03C4, 0x03C5, 0x03C6, 0x03C7, 0x03C8,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03C9, 0x03AC, 0x03AD, 0x03AE, 0x03CA, 0x03AF, 0x03CC, 0x03CD,  // E0h
    0x03CB, 0x03CE, 0x0386, 0x0388, 0x0389, 0x038A, 0x038C, 0x038E,  // E8h
    0x038F, 0x00B1, 0x2265, 0x2264, 0x03AA, 0x03AB, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

const std::unordered_map<char32_t, unsigned char>& reverse_table() {
  static const auto table = [] {
    std::unordered_map<char32_t, unsigned char> map;
    for (int i = 1; i < 32; ++i) map.emplace(kControlGlyphs[i], static_cast<unsigned char>(i));
    map.emplace(kHouse, 0x7F);
    for (int i = 0; i < 128; ++i) map.emplace(kHighHalf[i], static_cast<unsigned char>(0x80 + i));
    return map;
  }();
  return table;
}

}  // namespace

char32_t cp737_to_unicode(unsigned char byte) {
  if (byte < 0x20) return kControlGlyphs[byte];
  if (byte == 0x7F) return kHouse;
  if (byte < 0x80) return byte;
  return kHighHalf[byte - 0x80];
}

std::optional<unsigned char> unicode_to_cp737(char32_t code_point) {
  // ASCII, control codes included, is the lower half of the code page unchanged; the
  // glyph pictures of the control range map back to their bytes as well.
  if (code_point < 0x80) return static_cast<unsigned char>(code_point);
  const auto& table = reverse_table();
  auto it = table.find(code_point);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> utf8_to_cp737(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const Utf8Character character = decode_utf8(utf8);
    if (character.status != Utf8Character::Status::character) return std::nullopt;
    const std::optional<unsigned char> byte = unicode_to_cp737(character.code_point);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
    utf8.remove_prefix(character.length);
  }
  return out;
}

std::string to_cp737(std::string_view utf8) {
  std::optional<std::string> cp737 = utf8_to_cp737(utf8);
  if (!cp737) throw std::invalid_argument("to_cp737: not UTF-8, or a character not in code page 737");
  return std::move(*cp737);
}

std::string cp737_to_utf8(std::string_view cp737) {
  std::string out;
  out.reserve(cp737.size() * 2);
  for (char c : cp737) append_utf8(out, cp737_to_unicode(static_cast<unsigned char>(c)));
  return out;
}

namespace {

// The capital of each byte: the Latin letters and the Greek letters of code page 737,
// whose names DOS compares without regard to case as well. Both sigmas have the one
// capital; an accent is no case, so a letter keeps it (ά goes to Ά, not to Α).
constexpr std::array<unsigned char, 256> kCapitals = [] {
  std::array<unsigned char, 256> capitals{};
  for (int byte = 0; byte < 256; ++byte) capitals[byte] = static_cast<unsigned char>(byte);
  for (int byte = 'a'; byte <= 'z'; ++byte) capitals[byte] = static_cast<unsigned char>(byte - 'a' + 'A');
  for (int byte = 0x98; byte <= 0xA8; ++byte) capitals[byte] = static_cast<unsigned char>(byte - 0x18);  // α to ρ
  // clang-format off
  const unsigned char pairs[][2] = {
      {0xA9, 0x91}, {0xAA, 0x91},                                            // σ ς: Σ
      {0xAB, 0x92}, {0xAC, 0x93}, {0xAD, 0x94}, {0xAE, 0x95}, {0xAF, 0x96},  // τ to ψ
      {0xE0, 0x97},                                                          // ω
      {0xE1, 0xEA}, {0xE2, 0xEB}, {0xE3, 0xEC}, {0xE5, 0xED},                // ά έ ή ί
      {0xE6, 0xEE}, {0xE7, 0xEF}, {0xE9, 0xF0},                              // ό ύ ώ
      {0xE4, 0xF4}, {0xE8, 0xF5},                                            // ϊ ϋ
  };
  // clang-format on
  for (const auto& pair : pairs) capitals[pair[0]] = pair[1];
  return capitals;
}();

}  // namespace

char cp737_capital(char c) { return static_cast<char>(kCapitals[static_cast<unsigned char>(c)]); }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (cp737_capital(a[i]) != cp737_capital(b[i])) return false;
  }
  return true;
}
