#include "common/console/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::vector<DosKey> decode_all(std::string_view bytes) {
  KeyDecoder decoder;
  for (char c : bytes) decoder.feed(static_cast<unsigned char>(c));
  decoder.idle(KeyDecoder::kEscQuiet);
  std::vector<DosKey> keys;
  while (auto key = decoder.next()) keys.push_back(*key);
  return keys;
}

std::string printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1B) out += "ESC";
    else if (b < 0x20 || b >= 0x7F) out += "\\x" + std::to_string(b);
    else out += c;
    out += ' ';
  }
  return out;
}

const DosKey kUnknown = extended(scan::kUnknown);

TEST(KeyDecoder, TerminalSequences) {
  struct Case {
    std::string_view bytes;
    DosKey key;
  };
  // clang-format off
  const Case cases[] = {
      // Arrows, both cursor modes.
      {"\x1b[A", extended(72)}, {"\x1bOA", extended(72)},
      {"\x1b[B", extended(80)}, {"\x1bOB", extended(80)},
      {"\x1b[C", extended(77)}, {"\x1bOC", extended(77)},
      {"\x1b[D", extended(75)}, {"\x1bOD", extended(75)},
      // Editing keys.
      {"\x1b[5~", extended(73)}, {"\x1b[6~", extended(81)},
      {"\x1b[2~", extended(82)}, {"\x1b[3~", extended(83)},
      // Home and End in all their forms.
      {"\x1b[H", extended(71)}, {"\x1bOH", extended(71)}, {"\x1b[1~", extended(71)},
      {"\x1b[7~", extended(71)},
      {"\x1b[F", extended(79)}, {"\x1bOF", extended(79)}, {"\x1b[4~", extended(79)},
      {"\x1b[8~", extended(79)},
      // Function keys: SS3, VT220, and the Linux console's ESC [ [ forms.
      {"\x1bOP", extended(59)}, {"\x1bOQ", extended(60)}, {"\x1bOR", extended(61)},
      {"\x1bOS", extended(62)},
      {"\x1b[[A", extended(59)}, {"\x1b[[B", extended(60)}, {"\x1b[[C", extended(61)},
      {"\x1b[[D", extended(62)}, {"\x1b[[E", extended(63)},
      {"\x1b[11~", extended(59)}, {"\x1b[12~", extended(60)}, {"\x1b[13~", extended(61)},
      {"\x1b[14~", extended(62)}, {"\x1b[15~", extended(63)}, {"\x1b[17~", extended(64)},
      {"\x1b[18~", extended(65)}, {"\x1b[19~", extended(66)}, {"\x1b[20~", extended(67)},
      {"\x1b[21~", extended(68)}, {"\x1b[23~", extended(133)}, {"\x1b[24~", extended(134)},
      {"\x1b[Z", extended(15)},
      // rxvt's Shift, Ctrl and Ctrl+Shift forms of the editing and function keys, which
      // give the PC's codes for those keys (Shift+PgDn is PgDn there).
      {"\x1b[6$", extended(81)}, {"\x1b[5^", extended(132)}, {"\x1b[2@", extended(146)},
      {"\x1b[23$", extended(135)}, {"\x1b[11^", extended(94)}, {"\x1b[99$", kUnknown},
      // The keypad in application mode, should a terminal be left in it.
      {"\x1bOM", plain(13)}, {"\x1bOr", plain('2')}, {"\x1bOx", plain('8')},
      {"\x1bOj", plain('*')}, {"\x1bOk", plain('+')},
      // Plain keys.
      {"\r", plain(13)}, {"\n", plain(13)}, {"*", plain('*')}, {"+", plain('+')},
      {"8", plain('8')}, {"\t", plain(9)}, {"\x7f", plain(8)}, {"\x08", plain(8)},
      {"\x03", plain(3)}, {std::string_view("\0", 1), extended(3)},
      // A UTF-8 character typed is one key: its CP737 byte, or unknown.
      {"α", plain(0x98)}, {"Ω", plain(0x97)}, {"ά", plain(0xE1)}, {"€", kUnknown},
      {"é", kUnknown}, {"😀", kUnknown},
      // Unknown sequences are extended keys that beep, never Esc.
      {"\x1b[99~", kUnknown}, {"\x1b[E", kUnknown}, {"\x1bOE", kUnknown},
      {"\x1b[?1;2c", kUnknown}, {"\x1b[1 q", kUnknown}, {"\x1bx", kUnknown},
      {"\x1b[?5~", kUnknown}, {"\x1b[>1~", kUnknown},   // reports, not Page Up or Home
      {"\x1b\x7f", kUnknown}, {"\x1bα", kUnknown}, {"\x1b€", kUnknown},  // Alt+Backspace, Alt+α
      {"\x1b[", kUnknown}, {"\x1bO", kUnknown}, {"\x1b[1;5", kUnknown},
      // A lone Esc after the quiet.
      {"\x1b", plain(27)},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(decode_all(c.bytes), std::vector<DosKey>{c.key}) << printable(c.bytes);
  }
}

// Ctrl, Alt and Shift with an extended key give the PC keyboard's code for that key, in
// every form a terminal sends them: xterm's modifier parameter (1 + 1 Shift, 2 Alt,
// 4 Ctrl, 8 Meta), the old ESC O m X, rxvt's lower-case arrows and $ ^ @ endings, and
// an Esc before the key's sequence for Alt. Alt counts before Ctrl, Ctrl before Shift.
// Shift with a grey editing key gives the plain key's code, as the PC BIOS does.
TEST(KeyDecoder, ModifiedKeysArePcKeysOfTheirOwn) {
  struct Case {
    std::string_view bytes;
    DosKey key;
  };
  // clang-format off
  const Case cases[] = {
      // Ctrl: xterm, the old SS3 form, rxvt.
      {"\x1b[1;5A", extended(141)}, {"\x1b[1;5B", extended(145)}, {"\x1b[1;5C", extended(116)},
      {"\x1b[1;5D", extended(115)}, {"\x1b[1;5H", extended(119)}, {"\x1b[1;5F", extended(117)},
      {"\x1b[6;5~", extended(118)}, {"\x1b[5;5~", extended(132)}, {"\x1b[3;5~", extended(147)},
      {"\x1bO5A", extended(141)}, {"\x1bO5D", extended(115)},
      {"\x1bOa", extended(141)}, {"\x1bOb", extended(145)}, {"\x1bOc", extended(116)},
      {"\x1bOd", extended(115)}, {"\x1b[6^", extended(118)},
      // Alt (and Meta): xterm, and the Esc before the sequence.
      {"\x1b[1;3A", extended(152)}, {"\x1b[1;3B", extended(160)}, {"\x1b[1;3C", extended(157)},
      {"\x1b[1;3D", extended(155)}, {"\x1b[6;3~", extended(161)}, {"\x1b[1;9B", extended(160)},
      {"\x1b\x1b[B", extended(160)}, {"\x1b\x1bOC", extended(157)}, {"\x1b\x1b[6~", extended(161)},
      {"\x1b\x1b[6^", extended(161)},
      // Both: Alt wins over Ctrl, Ctrl over Shift.
      {"\x1b[1;7A", extended(152)}, {"\x1b[1;6A", extended(141)}, {"\x1b[6;6~", extended(118)},
      {"\x1b[6@", extended(118)},
      // Shift: the plain key's code.
      {"\x1b[1;2A", extended(72)}, {"\x1b[1;2B", extended(80)}, {"\x1b[6;2~", extended(81)},
      {"\x1b[a", extended(72)}, {"\x1b[b", extended(80)}, {"\x1b[c", extended(77)},
      {"\x1b[d", extended(75)}, {"\x1bO2B", extended(80)},
      // Function keys: Shift 84-93, Ctrl 94-103, Alt 104-113; F11 and F12 after them.
      {"\x1b[1;2P", extended(84)}, {"\x1b[1;5Q", extended(95)}, {"\x1b[1;3S", extended(107)},
      {"\x1b[15;2~", extended(88)}, {"\x1b[21;5~", extended(103)}, {"\x1b[21;3~", extended(113)},
      {"\x1b[23;2~", extended(135)}, {"\x1b[24;5~", extended(138)}, {"\x1b[24;3~", extended(140)},
      // A modifier parameter of 1 is no modifier; Shift+Tab stays itself.
      {"\x1b[1;1A", extended(72)}, {"\x1b[1;2Z", extended(15)},
      // Keys the PC does not have beep.
      {"\x1b[1;5Z", kUnknown}, {"\x1b\x1b[Z", kUnknown}, {"\x1b\x1bOM", kUnknown},
      {"\x1b[99;5~", kUnknown},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(decode_all(c.bytes), std::vector<DosKey>{c.key}) << printable(c.bytes);
  }
}

TEST(KeyDecoder, SeveralKeysInOneRead) {
  struct Case {
    std::string_view bytes;
    std::vector<DosKey> keys;
  };
  const Case cases[] = {
      {"\x1b[A\x1b[B", {extended(72), extended(80)}},
      {"ab\r", {plain('a'), plain('b'), plain(13)}},
      {"\x1b\x1b", {plain(27), plain(27)}},
      {"\x1b\x1b\x1b", {plain(27), plain(27), plain(27)}},
      {"\x1b\x1b[A", {extended(152)}},       // Alt+Up, Esc first (rxvt)
      {"\x1b\x1bx", {plain(27), kUnknown}},  // Esc, then Alt+x
      {"\x1b\x1b\r", {plain(27), plain(27), plain(13)}},
      {"\x1b[5;1R\x1b[A", {extended(72)}},  // a late cursor report is no key
      {"\x1b[6~3", {extended(81), plain('3')}},
      {"\x1b[23$3", {extended(135), plain('3')}},  // Shift+F11 leaves the next key alone
      {"\x1b[1\x03", {kUnknown, plain(3)}},        // a broken sequence, then Ctrl+C
      {"\xce"
       "a",
       {kUnknown, plain('a')}},            // a broken UTF-8 character
      {"\x80\xbf", {kUnknown, kUnknown}},  // stray continuation bytes
      {"\x1b\r", {plain(27), plain(13)}},
      {"\x1b\xce"
       "a",
       {kUnknown, plain('a')}},  // Alt with a broken character
      {"αβ", {plain(0x98), plain(0x99)}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << printable(c.bytes);
}

// LF is Enter (tmux's keypad Enter); CR LF together, from a terminal in newline mode, is
// one Enter. Bytes split by the quiet are keys of their own.
TEST(KeyDecoder, LineFeedIsEnterAndCrLfIsOneEnter) {
  struct Case {
    std::vector<std::string_view> reads;
    std::vector<DosKey> keys;
  };
  const DosKey enter = plain(13);
  // clang-format off
  const Case cases[] = {
      {{"\n"}, {enter}},
      {{"\r\n"}, {enter}},
      {{"\r", "\n"}, {enter}},  // split by the terminal, within the quiet
      {{"\n\n"}, {enter, enter}},
      {{"\r\r"}, {enter, enter}},
      {{"\n\r"}, {enter, enter}},
      {{"\r\n\r\n"}, {enter, enter}},
      {{"\r\n\n"}, {enter, enter}},
      {{"\rx\n"}, {enter, plain('x'), enter}},
      {{"\x1bOM\n"}, {enter, enter}},  // the keypad's own Enter is no CR
      {{"\x1b\r\n"}, {plain(27), enter}},
  };
  // clang-format on
  for (const Case& c : cases) {
    KeyDecoder decoder;
    std::string all;
    for (std::string_view read : c.reads) {
      for (char byte : read) decoder.feed(static_cast<unsigned char>(byte));
      decoder.idle(49ms);
      all += std::string(read) + "|";
    }
    decoder.idle(KeyDecoder::kEscQuiet);
    std::vector<DosKey> keys;
    while (auto key = decoder.next()) keys.push_back(*key);
    EXPECT_EQ(keys, c.keys) << printable(all);
    EXPECT_FALSE(decoder.pending()) << printable(all);
  }
}

TEST(KeyDecoder, LineFeedAfterTheQuietIsAnEnterOfItsOwn) {
  KeyDecoder decoder;
  decoder.feed('\r');
  EXPECT_EQ(decoder.next(), plain(13));  // at once: the CR does not wait for its LF
  EXPECT_TRUE(decoder.pending());        // but the quiet is looked for
  decoder.idle(KeyDecoder::kEscQuiet);
  EXPECT_FALSE(decoder.pending());
  decoder.feed('\n');
  EXPECT_EQ(decoder.next(), plain(13));
  decoder.feed('\r');
  decoder.reset();
  decoder.feed('\n');
  EXPECT_EQ(decoder.next(), plain(13));
}

TEST(KeyDecoder, LoneEscWaitsForTheQuiet) {
  KeyDecoder decoder;
  decoder.feed(0x1B);
  EXPECT_TRUE(decoder.pending());
  decoder.idle(49ms);
  EXPECT_EQ(decoder.next(), std::nullopt);
  EXPECT_TRUE(decoder.pending());
  decoder.idle(50ms);
  EXPECT_EQ(decoder.next(), plain(27));
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decoder.next(), std::nullopt);
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
  const std::string_view bytes = "\x1b[24~";
  for (std::size_t split = 1; split < bytes.size(); ++split) {
    KeyDecoder decoder;
    for (std::size_t i = 0; i < split; ++i) decoder.feed(static_cast<unsigned char>(bytes[i]));
    decoder.idle(49ms);  // a slow terminal, but within the quiet
    EXPECT_EQ(decoder.next(), std::nullopt) << split;
    for (std::size_t i = split; i < bytes.size(); ++i) decoder.feed(static_cast<unsigned char>(bytes[i]));
    EXPECT_EQ(decoder.next(), extended(134)) << split;
    EXPECT_FALSE(decoder.pending()) << split;
  }
}

TEST(KeyDecoder, UnfinishedSequenceAfterTheQuietIsUnknownNotEsc) {
  for (std::string_view bytes : {"\x1b[", "\x1bO", "\x1b[15", "\x1b[[", "\xe2\x82"}) {
    KeyDecoder decoder;
    for (char c : bytes) decoder.feed(static_cast<unsigned char>(c));
    decoder.idle(49ms);
    EXPECT_EQ(decoder.next(), std::nullopt) << printable(bytes);
    decoder.idle(50ms);
    EXPECT_EQ(decoder.next(), kUnknown) << printable(bytes);
  }
}

TEST(KeyDecoder, EndlessSequenceIsDropped) {
  KeyDecoder decoder;
  decoder.feed(0x1B);
  decoder.feed('[');
  for (int i = 0; i < 1000; ++i) decoder.feed('1');
  decoder.feed('~');
  decoder.feed('x');
  std::vector<DosKey> keys;
  while (auto key = decoder.next()) keys.push_back(*key);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back(), plain('x'));
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) EXPECT_NE(keys[i], plain(27));
}

TEST(KeyDecoder, ResetEmptiesTheBuffer) {
  KeyDecoder decoder;
  for (char c : std::string_view("ab\x1b[")) decoder.feed(static_cast<unsigned char>(c));
  decoder.reset();
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decoder.next(), std::nullopt);
  decoder.feed('A');  // not the end of the forgotten sequence
  EXPECT_EQ(decoder.next(), plain('A'));
}

TEST(DosKey, TextAsPollKeyGivesIt) {
  EXPECT_EQ(plain('+').text(), "+");
  EXPECT_EQ(plain(13).text(), "\r");
  EXPECT_EQ(extended(72).text(), std::string("\0H", 2));
  EXPECT_EQ(extended(81).text(), std::string("\0Q", 2));
}

}  // namespace
