/*
 * Checks the table that gives a glyph for every byte value in a terminal's charset, and the choice
 * of that charset from the environment. The first test compares tables built for UTF-8, ASCII,
 * Greek and an unknown name. The second sets the locale variables case by case, asks
 * locale_charset() and then puts the variables back, because the environment is shared by the
 * whole process.
 */
#include "common/charset_glyphs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/render.h"

namespace {

TEST(CharsetGlyphs, OneCharacterForEveryByte) {
  const auto utf8 = utf8_glyphs();
  EXPECT_EQ(charset_glyphs("UTF-8"), utf8);
  EXPECT_EQ(charset_glyphs("utf8"), utf8);

  // ASCII: the transliterations are cut to their first letter, so a frame stays in
  // its columns.
  const auto ascii = charset_glyphs("ANSI_X3.4-1968");
  for (int byte = 0x20; byte < 0x7F; ++byte) EXPECT_EQ(ascii[byte], std::string(1, char(byte))) << byte;
  struct Case { unsigned char byte; std::string shown; };
  const Case ascii_cases[] = {
      {0x00, " "}, {0x87, "T"}, {0xAF, "p"}, {0xF2, ">"}, {0x1A, "-"}, {0x1D, "<"},
      {0x13, "!"}, {0x80, "A"}, {0x98, "a"},
  };
  for (const auto& c : ascii_cases) EXPECT_EQ(ascii[c.byte], c.shown) << int(c.byte);

  // Greek in its own 8-bit charset: the letters as they are.
  const auto greek = charset_glyphs("ISO-8859-7");
  EXPECT_EQ(greek[0x98], "\xE1");  // α
  EXPECT_EQ(greek[0x87], "\xC8");  // Θ
  EXPECT_EQ(greek[0xE1], "\xDC");  // ά

  // An unknown name is no error: even plain ASCII letters turn into question marks.
  const auto nothing = charset_glyphs("NO-SUCH-CHARSET");
  for (int byte = 0; byte < 256; ++byte) EXPECT_EQ(nothing[byte], "?") << byte;

  for (const auto* table : {&ascii, &greek}) {
    for (int byte = 0; byte < 256; ++byte) {
      const std::string& glyph = (*table)[byte];
      ASSERT_EQ(glyph.size(), 1u) << byte << ": one byte, one column";
      // Without the cast, a signed char such as 0xE1 would be negative and count as a control
      // byte.
      EXPECT_FALSE(static_cast<unsigned char>(glyph[0]) < 0x20 || glyph[0] == 0x7F) << byte;
    }
  }
}

// The environment's locale names the terminal's charset, installed here or not.
TEST(CharsetGlyphs, LocaleCharset) {
  struct Case { const char* lc_all; const char* lc_ctype; const char* lang; std::string charset; };
  const Case cases[] = {
      {"C", nullptr, nullptr, "ANSI_X3.4-1968"},
      {nullptr, nullptr, nullptr, "ANSI_X3.4-1968"},
      {"C.UTF-8", nullptr, nullptr, "UTF-8"},
      {"el_GR.ISO-8859-7", nullptr, "C.UTF-8", "ISO-8859-7"},
      {"", "el_GR.UTF-8", "C", "UTF-8"},
      {nullptr, nullptr, "el_GR.UTF-8@euro", "UTF-8"},
      {nullptr, "", "xx_YY", "ANSI_X3.4-1968"},  // neither installed nor naming a charset
  };
  // The optional keeps an unset variable apart from one set to an empty string, and the string
  // copies the value before setenv() can overwrite it.
  struct Saved { const char* name; std::optional<std::string> value; };
  Saved saved[] = {{"LC_ALL", {}}, {"LC_CTYPE", {}}, {"LANG", {}}};
  for (auto& s : saved) {
    if (const char* v = std::getenv(s.name)) s.value = v;
  }
  for (const auto& c : cases) {
    // Same order as in saved, so index i names the variable. An empty value counts as unset: "",
    // "el_GR.UTF-8", "C" gives UTF-8.
    const char* values[] = {c.lc_all, c.lc_ctype, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i] == nullptr) {
        unsetenv(saved[i].name);
      } else {
        setenv(saved[i].name, values[i], 1);
      }
    }
    const std::string charset = locale_charset();
    EXPECT_EQ(charset, c.charset) << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-")
                                  << " " << (c.lang ? c.lang : "-");
  }
  for (const auto& s : saved) {
    if (s.value) {
      setenv(s.name, s.value->c_str(), 1);
    } else {
      unsetenv(s.name);
    }
  }
}

}  // namespace
