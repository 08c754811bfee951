#include "common/text/cp737.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Cp737, KnownGlyphs) {
  struct Case {
    unsigned char byte;
    char32_t unicode;
  };
  // clang-format off
  const Case cases[] = {
      {0x80, U'Α'}, {0x8F, U'Π'}, {0x90, U'Ρ'}, {0x91, U'Σ'}, {0x97, U'Ω'},  // capitals
      {0x98, U'α'}, {0xA9, U'σ'}, {0xAA, U'ς'}, {0xAF, U'ψ'}, {0xE0, U'ω'},  // small
      {0xE1, U'ά'}, {0xE2, U'έ'}, {0xE3, U'ή'}, {0xE4, U'ϊ'}, {0xE5, U'ί'},  // accents
      {0xE6, U'ό'}, {0xE7, U'ύ'}, {0xE8, U'ϋ'}, {0xE9, U'ώ'},
      {0xEA, U'Ά'}, {0xEB, U'Έ'}, {0xEC, U'Ή'}, {0xED, U'Ί'}, {0xEE, U'Ό'},
      {0xEF, U'Ύ'}, {0xF0, U'Ώ'}, {0xF4, U'Ϊ'}, {0xF5, U'Ϋ'},
      {0xB3, U'│'}, {0xC4, U'─'}, {0xC1, U'┴'}, {0xBA, U'║'}, {0xCD, U'═'},  // boxes
      {0xD8, U'╪'}, {0xCE, U'╬'}, {0xDA, U'┌'}, {0xD9, U'┘'}, {0xDB, U'█'},
      {0xB0, U'░'}, {0xFF, U'\u00A0'}, {0xF8, U'°'}, {0xFD, U'²'},
      {0x10, U'►'}, {0x18, U'↑'}, {0x19, U'↓'}, {0x1A, U'→'}, {0x1B, U'←'},   // PC glyphs
      {0x01, U'☺'}, {0x07, U'•'}, {0x0A, U'◙'}, {0x0D, U'♪'}, {0x1F, U'▼'},
      {0x7F, U'⌂'}, {0x00, U' '}, {0x20, U' '}, {0x41, U'A'}, {0x7E, U'~'},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(cp737_to_unicode(c.byte), c.unicode) << std::hex << int(c.byte);
  }
}

// Every byte except 00h has its own glyph and reads back to itself, so no two bytes of
// a data file look alike on the screen, and no byte shows as a control code.
TEST(Cp737, EveryByteRoundTripsExceptNul) {
  for (int byte = 1; byte < 256; ++byte) {
    const char32_t cp = cp737_to_unicode(static_cast<unsigned char>(byte));
    EXPECT_FALSE(cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) << byte;
    auto back = unicode_to_cp737(cp);
    ASSERT_TRUE(back.has_value()) << byte;
    EXPECT_EQ(*back, byte);
  }
}

TEST(Cp737, ProgramTextsConvert) {
  EXPECT_EQ(to_cp737("Λάθος 1 στο tirva/zhroma"), "\x8A\xE1\x9F\xA6\xAA 1 \xA9\xAB\xA6 tirva/zhroma");
  EXPECT_EQ(to_cp737("╪═►"), "\xD8\xCD\x10");
  EXPECT_EQ(to_cp737("\r\n"), "\r\n");  // control codes stay as they are
  EXPECT_EQ(to_cp737(""), "");
}

TEST(Cp737, ProgramTextsOutsideTheCodePageFail) {
  const char* bad[] = {"€", "é", "\xCE", "\xE2\x94", "\x80", "Ж"};
  for (const char* text : bad) EXPECT_THROW(to_cp737(text), std::invalid_argument) << text;
}

TEST(Cp737, ToUtf8) {
  EXPECT_EQ(cp737_to_utf8("\x8A\xE1\x9F\xA6\xAA"), "Λάθος");
  EXPECT_EQ(cp737_to_utf8(std::string("\x00\x0D\x1B\x7F", 4)), " ♪←⌂");
  EXPECT_EQ(cp737_to_utf8("\xC4\xC1\xB3"), "─┴│");
}

}  // namespace

// Names and command words compare as DOS compares them: Latin and Greek letters in either
// case, an accent kept, both sigmas one letter; a Greek letter never meets a Latin one.
TEST(Cp737, SameIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // clang-format off
  const Case cases[] = {
      {"copy", "COPY", true},        {"Tmp.Exe", "TMP.EXE", true}, {"εργα", "ΕΡΓΑ", true},
      {"ς", "Σ", true},              {"σ", "ς", true},             {"ά", "Ά", true},
      {"ά", "Α", false},             {"ϊ", "Ϊ", true},             {"Α", "A", false},
      {"copy", "copyx", false},      {"", "", true},               {"_tmp", "_TMP", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(same_ignoring_case(to_cp737(c.a), to_cp737(c.b)), c.same) << c.a << " / " << c.b;
  }
}
