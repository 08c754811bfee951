#include "common/text/charset_glyphs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/console/render.h"

namespace {

TEST(CharsetGlyphs, OneCharacterForEveryByte) {
  const auto utf8 = utf8_glyphs();
  EXPECT_EQ(charset_glyphs("UTF-8"), utf8);
  EXPECT_EQ(charset_glyphs("utf8"), utf8);

  // ASCII: the transliterations are cut to their first letter, so a frame stays in
  // its columns.
  const auto ascii = charset_glyphs("ANSI_X3.4-1968");
  for (int byte = 0x20; byte < 0x7F; ++byte) EXPECT_EQ(ascii[byte], std::string(1, char(byte))) << byte;
  struct Case {
    unsigned char byte;
    std::string shown;
  };
  // clang-format off
  const Case ascii_cases[] = {
      {0x00, " "}, {0x87, "T"}, {0xAF, "p"}, {0xF2, ">"}, {0x1A, "-"}, {0x1D, "<"},
      {0x13, "!"}, {0x80, "A"}, {0x98, "a"},
  };
  // clang-format on
  for (const auto& c : ascii_cases) EXPECT_EQ(ascii[c.byte], c.shown) << int(c.byte);

  // Greek in its own 8-bit charset: the letters as they are.
  const auto greek = charset_glyphs("ISO-8859-7");
  EXPECT_EQ(greek[0x98], "\xE1");  // α
  EXPECT_EQ(greek[0x87], "\xC8");  // Θ
  EXPECT_EQ(greek[0xE1], "\xDC");  // ά

  const auto nothing = charset_glyphs("NO-SUCH-CHARSET");
  for (int byte = 0; byte < 256; ++byte) EXPECT_EQ(nothing[byte], "?") << byte;
}

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F); }

// Outside UTF-8 a byte 80h-9Fh is a C1 control to the terminal (9Dh starts an operating
// system command, 9Bh is CSI): no glyph of any 8-bit charset may use one, nor C0 or DEL.
TEST(CharsetGlyphs, NoControlByteInAnyEightBitCharset) {
  const char* const charsets[] = {
      "ANSI_X3.4-1968", "ISO-8859-1", "ISO-8859-7", "CP1253", "KOI8-R", "KOI8-U", "CP1251", "IBM437", "IBM850", "CP737",
  };
  for (const char* charset : charsets) {
    const auto glyphs = charset_glyphs(charset);
    for (int byte = 0; byte < 256; ++byte) {
      const std::string& glyph = glyphs[byte];
      ASSERT_EQ(glyph.size(), 1u) << charset << " " << byte << ": one byte, one column";
      EXPECT_FALSE(is_control(static_cast<unsigned char>(glyph[0])))
          << charset << ": CP737 " << byte << " shown as " << int(static_cast<unsigned char>(glyph[0]));
    }
  }

  // What the charsets can show stays: a glyph is "?" only where the charset has it at a
  // control byte alone.
  struct Case {
    const char* charset;
    unsigned char byte;
    std::string shown;
  };
  const Case cases[] = {
      {"KOI8-R", 0xFD, "?"},                               // ² is 9Dh there, an OSC
      {"KOI8-R", 0xF8, "?"},                               // ° is 9Ch, the string terminator
      {"KOI8-R", 0xC4, "?"},                               // ─ is 80h
      {"KOI8-R", 0xB3, "?"},                               // │ is 81h
      {"KOI8-R", 0xCD, "\xA0"},                            // ═ and ║ lie above the controls
      {"KOI8-R", 0xBA, "\xA1"}, {"KOI8-R", 0x98, "a"},     // no Greek: transliterated
      {"IBM437", 0xC4, "\xC4"},                            // the same frame as code page 737
      {"IBM437", 0x82, "\xE2"},                            // Γ
      {"IBM437", 0x80, "A"},    {"CP1253", 0x80, "\xC1"},  // Α
      {"CP1253", 0xF8, "\xB0"},                            // °
      {"CP1253", 0xC4, "-"},    {"CP737", 0x80, "?"},      // the code page itself: its capitals are 80h-97h
      {"CP737", 0xE0, "\xE0"},                             // ω
  };
  for (const auto& c : cases) {
    EXPECT_EQ(charset_glyphs(c.charset)[c.byte], c.shown) << c.charset << " " << int(c.byte);
  }
}

// The environment's locale names the terminal's charset, installed here or not.
TEST(CharsetGlyphs, LocaleCharset) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    std::string charset;
  };
  const Case cases[] = {
      {"C", nullptr, nullptr, "ANSI_X3.4-1968"}, {nullptr, nullptr, nullptr, "ANSI_X3.4-1968"},
      {"C.UTF-8", nullptr, nullptr, "UTF-8"},    {"el_GR.ISO-8859-7", nullptr, "C.UTF-8", "ISO-8859-7"},
      {"", "el_GR.UTF-8", "C", "UTF-8"},         {nullptr, nullptr, "el_GR.UTF-8@euro", "UTF-8"},
      {nullptr, "", "xx_YY", "ANSI_X3.4-1968"},  // neither installed nor naming a charset
  };
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  Saved saved[] = {{"LC_ALL", {}}, {"LC_CTYPE", {}}, {"LANG", {}}};
  for (auto& s : saved) {
    if (const char* v = std::getenv(s.name)) s.value = v;
  }
  for (const auto& c : cases) {
    const char* values[] = {c.lc_all, c.lc_ctype, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i] == nullptr) {
        unsetenv(saved[i].name);
      } else {
        setenv(saved[i].name, values[i], 1);
      }
    }
    const std::string charset = locale_charset();
    EXPECT_EQ(charset, c.charset) << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
                                  << (c.lang ? c.lang : "-");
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
