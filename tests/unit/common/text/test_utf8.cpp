#include "common/text/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using Status = Utf8Character::Status;

// Whether `bytes` is UTF-8 throughout, decoded character by character as the programs
// walk a host text: no invalid or incomplete character on the way.
bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Utf8Character character = decode_utf8(bytes);
    if (character.status != Status::character) return false;
    bytes.remove_prefix(character.length);
  }
  return true;
}

TEST(Utf8, DecodesTheCharacterAtTheStart) {
  struct Case {
    std::string bytes;
    Status status;
    char32_t code_point;
    std::size_t length;
  };
  const Case cases[] = {
      {"A", Status::character, U'A', 1},
      {"Ab", Status::character, U'A', 1},
      {"\xCE\x95x", Status::character, U'Ε', 2},
      {"\xE2\x94\x80", Status::character, U'─', 3},
      {"\xF0\x9F\x98\x80", Status::character, U'\U0001F600', 4},
      {"\xF4\x8F\xBF\xBF", Status::character, U'\U0010FFFF', 4},
      // The bytes end inside a character: more may come.
      {"\xCE", Status::incomplete, 0, 1},
      {"\xE2\x94", Status::incomplete, 0, 2},
      {"\xF0\x9F\x98", Status::incomplete, 0, 3},
      // A byte that leads nothing is one invalid byte.
      {"\x80", Status::invalid, 0, 1},
      {"\xBF\x80", Status::invalid, 0, 1},
      {"\xC0\x80", Status::invalid, 0, 1},  // could only be an overlong form
      {"\xC1\xBF", Status::invalid, 0, 1},
      {"\xF5\x80\x80\x80", Status::invalid, 0, 1},
      {"\xFF", Status::invalid, 0, 1},
      // A broken sequence: the byte that broke it is not taken.
      {"\xCE"
       "A",
       Status::invalid, 0, 1},
      {"\xE2\x94"
       "A",
       Status::invalid, 0, 2},
      {"\xF0\x9F\x98\xCE\x95", Status::invalid, 0, 3},
      // Whole sequences that spell no character: overlong, surrogate, past U+10FFFF.
      {"\xE0\x80\x80", Status::invalid, 0, 3},
      {"\xF0\x80\x80\x80", Status::invalid, 0, 4},
      {"\xED\xA0\x80", Status::invalid, 0, 3},
      {"\xF4\x90\x80\x80", Status::invalid, 0, 4},
  };
  for (const auto& c : cases) {
    const Utf8Character decoded = decode_utf8(c.bytes);
    EXPECT_EQ(decoded.status, c.status) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.length, c.length) << testing::PrintToString(c.bytes);
    if (c.status == Status::character) {
      EXPECT_EQ(static_cast<std::uint32_t>(decoded.code_point), static_cast<std::uint32_t>(c.code_point));
    }
  }
}

TEST(Utf8, EncodingDecodesBack) {
  for (const char32_t code_point :
       {U'\0', U'A', U'\x7F', U'\x80', U'Ω', U'\x7FF', U'\x800', U'─', U'\xFFFD', U'\U00010000', U'\U0010FFFF'}) {
    std::string bytes;
    append_utf8(bytes, code_point);
    const Utf8Character decoded = decode_utf8(bytes);
    const auto expected = static_cast<std::uint32_t>(code_point);
    EXPECT_EQ(decoded.status, Status::character) << std::hex << expected;
    EXPECT_EQ(static_cast<std::uint32_t>(decoded.code_point), expected);
    EXPECT_EQ(decoded.length, bytes.size());
  }
}

TEST(Utf8, WholeTexts) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("ΕΡΓΑ.txt"));
  EXPECT_FALSE(is_valid_utf8("\x84\x91\x83\x80"));  // CP737 bytes, as an old name has them
  EXPECT_FALSE(is_valid_utf8("ΕΡΓ\xCE"));
}

}  // namespace
