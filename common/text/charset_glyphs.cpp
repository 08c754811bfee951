#include "common/text/charset_glyphs.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/text/cp737.h"
#include "common/text/utf8.h"

namespace {

class Converter {
 public:
  Converter(const std::string& to, const std::string& from) : handle_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  /// The whole of a short text converted; nullopt when it cannot be.
  std::optional<std::string> operator()(const std::string& text) const {
    if (!ok()) return std::nullopt;
    char out[32];
    char* in_ptr = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* out_ptr = out;
    std::size_t out_left = sizeof out;
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(handle_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1) ||
        iconv(handle_, nullptr, nullptr, &out_ptr, &out_left) == static_cast<std::size_t>(-1) || out_ptr == out) {
      return std::nullopt;
    }
    return std::string(out, out_ptr);
  }

 private:
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t handle_;
};

// The first character of a text in the charset, found through its UTF-8 spelling.
std::optional<std::string> first_character(const std::string& text, const Converter& to_utf8,
                                           const Converter& from_utf8) {
  const std::optional<std::string> utf8 = to_utf8(text);
  if (!utf8) return std::nullopt;
  const std::size_t length = decode_utf8(*utf8).length;
  if (length >= utf8->size()) return text;
  return from_utf8(utf8->substr(0, length));
}

// The C0 controls, DEL, and the C1 controls 80h-9Fh: outside UTF-8 a terminal may take
// each of these bytes as a command (9Bh is CSI, 9Dh starts an operating system command),
// so a charset that places a glyph there cannot show it.
bool holds_control_byte(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F);
  });
}

// The locale's name as the environment gives it.
std::string_view locale_name() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

// One glyph (UTF-8) as the charset shows it in a cell, or "?" where it cannot.
std::string shown_glyph(const std::string& glyph, const Converter& exact, const Converter& transliterating,
                        const Converter& back) {
  std::optional<std::string> converted = exact(glyph);
  if (!converted) converted = transliterating(glyph);
  if (!converted) return "?";
  // A transliteration may spell one glyph with several characters ("TH" for Θ); a
  // cell holds one, or every cell after it in the frame would stand a column off.
  const std::optional<std::string> character = first_character(*converted, back, exact);
  // A control byte in the charset's output would drive the terminal: never. Where the
  // charset has the glyph only at such a byte, iconv's transliteration gives that
  // same byte, so the cell shows "?".
  if (!character || holds_control_byte(*character)) return "?";
  return *character;
}

}  // namespace

std::string locale_charset() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale != static_cast<locale_t>(0)) {
    std::string charset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return charset;
  }
  // Not installed here, which says nothing about the terminal: a Greek operator's
  // "el_GR.UTF-8" still means a UTF-8 terminal. The name is
  // language_territory.charset@modifier.
  const std::string_view name = locale_name();
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return "ANSI_X3.4-1968";
  return std::string(name.substr(dot + 1, name.find('@', dot) - dot - 1));
}

bool is_utf8_charset(std::string charset) {
  return same_ignoring_case(charset, "UTF-8") || same_ignoring_case(charset, "UTF8");
}

std::array<std::string, 256> utf8_glyphs() {
  std::array<std::string, 256> glyphs;
  for (int byte = 0; byte < 256; ++byte) {
    glyphs[byte] = cp737_to_utf8(std::string(1, static_cast<char>(byte)));
  }
  return glyphs;
}

std::array<std::string, 256> charset_glyphs(const std::string& charset) {
  auto glyphs = utf8_glyphs();
  if (is_utf8_charset(charset)) return glyphs;
  const Converter exact(charset, "UTF-8");
  const Converter transliterating(charset + "//TRANSLIT", "UTF-8");
  const Converter back("UTF-8", charset);
  for (auto& glyph : glyphs) glyph = shown_glyph(glyph, exact, transliterating, back);
  return glyphs;
}
