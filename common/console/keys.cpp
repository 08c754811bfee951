#include "common/console/keys.h"

#include <array>

#include "common/text/cp737.h"
#include "common/text/utf8.h"

namespace {

constexpr unsigned char kEsc = 0x1B;
// Longer than any sequence a terminal sends for a key: what grows past it is noise
// (a paste, a stuck terminal) and is dropped as one unknown key.
constexpr std::size_t kLongestSequence = 32;

// The sequences that xterm, VTE, tmux and the Linux console send, by their last byte:
// CSI (ESC [) and SS3 (ESC O) finals, as the plain key; a modifier parameter
// (ESC [ 1 ; 5 A) is applied afterwards.
std::optional<DosKey> letter_key(unsigned char final_byte) {
  switch (final_byte) {
    case 'A': return extended(scan::kUp);
    case 'B': return extended(scan::kDown);
    case 'C': return extended(scan::kRight);
    case 'D': return extended(scan::kLeft);
    case 'H': return extended(scan::kHome);
    case 'F': return extended(scan::kEnd);
    case 'P': return extended(scan::kF1);  // ESC O P, and ESC [ 1 ; m P with a modifier
    case 'Q': return extended(scan::kF1 + 1);
    case 'R': return extended(scan::kF1 + 2);
    case 'S': return extended(scan::kF1 + 3);
    case 'Z': return extended(scan::kShiftTab);
    default: return std::nullopt;
  }
}

// rxvt's arrows with a modifier, by their lower-case last byte: after CSI with Shift,
// after SS3 with Ctrl.
std::optional<DosKey> rxvt_arrow(unsigned char final_byte) {
  if (final_byte < 'a' || final_byte > 'd') return std::nullopt;
  return letter_key(static_cast<unsigned char>(final_byte - 'a' + 'A'));
}

// The modifier keys held with a key. The PC keyboard gives a key one code for each: Alt
// before Ctrl before Shift, as the BIOS looks at them.
enum class Modifier { none, shift, ctrl, alt };

// xterm's modifier parameter: 1 + a bit each for Shift (1), Alt (2), Ctrl (4) and Meta
// (8), which terminals send for Alt too.
Modifier xterm_modifier(int parameter) {
  const int bits = parameter - 1;
  if (bits <= 0) return Modifier::none;
  if (bits & (2 | 8)) return Modifier::alt;
  if (bits & 4) return Modifier::ctrl;
  if (bits & 1) return Modifier::shift;
  return Modifier::none;
}

// The PC keyboard's scan codes of the extended keys with a modifier: what INT 16h gives
// for the grey editing keys and the function keys held with Shift, Ctrl or Alt. Shift
// with a grey arrow, Home, End, PgUp, PgDn, Ins or Del gives the plain key's code (the
// BIOS tells it apart only by its shift state), and with the keypad's keys the digit, so
// on the PC Shift+Down moved the bar as Down did. 0: the PC has no such key (it beeps).
struct ModifiedKey {
  std::uint8_t plain, shift, ctrl, alt;
};
// clang-format off
constexpr ModifiedKey kModifiedKeys[] = {
    {scan::kUp, scan::kUp, 141, 152},
    {scan::kDown, scan::kDown, 145, 160},
    {scan::kLeft, scan::kLeft, 115, 155},
    {scan::kRight, scan::kRight, 116, 157},
    {scan::kHome, scan::kHome, 119, 151},
    {scan::kEnd, scan::kEnd, 117, 159},
    {scan::kPageUp, scan::kPageUp, 132, 153},
    {scan::kPageDown, scan::kPageDown, 118, 161},
    {scan::kInsert, scan::kInsert, 146, 162},
    {scan::kDelete, scan::kDelete, 147, 163},
    // F1 to F10: 59-68, with Shift 84-93, Ctrl 94-103, Alt 104-113.
    {59, 84, 94, 104}, {60, 85, 95, 105}, {61, 86, 96, 106}, {62, 87, 97, 107},
    {63, 88, 98, 108}, {64, 89, 99, 109}, {65, 90, 100, 110}, {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113},
    {scan::kF11, 135, 137, 139},
    {scan::kF12, 136, 138, 140},
    // Shift+Tab is already the shifted key; Ctrl or Alt with it is not a PC key.
    {scan::kShiftTab, scan::kShiftTab, 0, 0},
};
// clang-format on

const DosKey kUnknownKey = extended(scan::kUnknown);

// `key` held with `modifier` too. A key that already has a weaker modifier (rxvt's
// Ctrl+PgDn behind Alt's Esc) takes the stronger one; a character key with a modifier
// is no key that a screen knows.
DosKey with_modifier(DosKey key, Modifier modifier) {
  if (modifier == Modifier::none) return key;
  if (key.code != 0) return kUnknownKey;
  for (const ModifiedKey& entry : kModifiedKeys) {
    const bool same_key = entry.plain == key.scan || (modifier != Modifier::shift && entry.shift == key.scan) ||
                          (modifier == Modifier::alt && entry.ctrl == key.scan);
    if (!same_key) continue;
    switch (modifier) {
      case Modifier::shift: return extended(entry.shift);
      case Modifier::ctrl: return extended(entry.ctrl);
      case Modifier::alt: return extended(entry.alt);
      case Modifier::none: break;
    }
  }
  return kUnknownKey;
}

// The keypad in application mode (ESC O p .. ESC O y and friends). The console never
// switches it on, but a terminal left so by another program still gives digits.
std::optional<DosKey> keypad_key(unsigned char final_byte) {
  if (final_byte >= 'p' && final_byte <= 'y') return plain(static_cast<std::uint8_t>('0' + (final_byte - 'p')));
  switch (final_byte) {
    case 'M': return plain(13);
    case 'j': return plain('*');
    case 'k': return plain('+');
    case 'm': return plain('-');
    case 'n': return plain('.');
    case 'o': return plain('/');
    case 'X': return plain('=');
    default: return std::nullopt;
  }
}

// ESC [ n ~ : the VT220 editing keys and function keys. Home and End come as 1/4 (VT220,
// tmux, the Linux console) or 7/8 (rxvt).
std::optional<DosKey> tilde_key(int number) {
  switch (number) {
    case 1:
    case 7: return extended(scan::kHome);
    case 2: return extended(scan::kInsert);
    case 3: return extended(scan::kDelete);
    case 4:
    case 8: return extended(scan::kEnd);
    case 5: return extended(scan::kPageUp);
    case 6: return extended(scan::kPageDown);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return extended(static_cast<std::uint8_t>(scan::kF1 + number - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return extended(static_cast<std::uint8_t>(scan::kF1 + 5 + number - 17));
    case 23: return extended(scan::kF11);
    case 24: return extended(scan::kF12);
    default: return std::nullopt;
  }
}

bool is_parameter(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_final(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }

int first_number(const std::string& s, std::size_t from, std::size_t to) {
  int value = 0;
  bool any = false;
  for (std::size_t i = from; i < to && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    if (value > 1000) return -1;
    any = true;
  }
  return any ? value : 1;  // an empty first parameter means 1
}

// The number after the first ';' of the parameters, 1 (no modifier) when there is none.
int second_number(const std::string& s, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (s[i] == ';') return first_number(s, i + 1, to);
  }
  return 1;
}

// Outcome of looking at the bytes waiting: a key and how many bytes it took, or the
// need for more bytes.
struct Step {
  bool need_more = false;
  std::size_t used = 0;
  DosKey key;
  bool no_key = false;  // the bytes were a report of the terminal's, not a key
};

Step need_more() { return Step{true, 0, {}}; }
Step key_of(std::size_t used, DosKey key) { return Step{false, used, key}; }
Step report_of(std::size_t used) { return Step{false, used, {}, true}; }

Step decode_plain(unsigned char byte) {
  switch (byte) {
    // LF is Enter: tmux and screen send it for the keypad's Enter, some terminals for
    // Enter itself. The PC told Ctrl+J (10) apart from it; a terminal cannot, and the
    // key an operator means is Enter, with which the keypad alone chooses.
    case 0x0A: return key_of(1, plain(13));
    case 0x7F: return key_of(1, plain(8));     // the Backspace key sends DEL
    case 0x00: return key_of(1, extended(3));  // Ctrl+@, as on the PC
    default: return key_of(1, plain(byte));
  }
}

Step decode_character(const std::string& s) {
  const Utf8Character character = decode_utf8(s);
  if (character.status == Utf8Character::Status::incomplete) return need_more();
  // A broken character is one unknown key; the byte that broke it starts afresh.
  if (character.status == Utf8Character::Status::invalid) return key_of(character.length, kUnknownKey);
  auto byte = unicode_to_cp737(character.code_point);
  // Only a character typed as such: a control code spelt in UTF-8 is not a key.
  if (!byte || character.code_point < 0x80) return key_of(character.length, kUnknownKey);
  return key_of(character.length, plain(*byte));
}

Step decode_csi(const std::string& s) {
  // s starts with ESC [
  if (s.size() < 3) return need_more();
  if (s[2] == '[') {
    // The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
    if (s.size() < 4) return need_more();
    const auto letter = static_cast<unsigned char>(s[3]);
    if (letter >= 'A' && letter <= 'E') return key_of(4, extended(static_cast<std::uint8_t>(scan::kF1 + letter - 'A')));
    return key_of(is_final(letter) ? 4 : 3, kUnknownKey);
  }
  std::size_t i = 2;
  while (i < s.size() && is_parameter(static_cast<unsigned char>(s[i]))) ++i;
  const std::size_t parameters_end = i;
  // rxvt ends the editing and function keys with '$' for Shift (elsewhere an
  // intermediate byte, which would take the next key with it), '^' for Ctrl and '@'
  // for both, in place of '~'.
  if (i < s.size() && (s[i] == '$' || s[i] == '^' || s[i] == '@') && parameters_end > 2 && s[2] >= '0' && s[2] <= '9') {
    const Modifier modifier = s[i] == '$' ? Modifier::shift : Modifier::ctrl;
    const auto key = tilde_key(first_number(s, 2, parameters_end));
    return key_of(i + 1, key ? with_modifier(*key, modifier) : kUnknownKey);
  }
  while (i < s.size() && is_intermediate(static_cast<unsigned char>(s[i]))) ++i;
  if (i >= s.size()) return need_more();
  const auto final_byte = static_cast<unsigned char>(s[i]);
  // A byte that belongs in no sequence ends it as unknown and is decoded afresh.
  if (!is_final(final_byte)) return key_of(i, kUnknownKey);
  const std::size_t used = i + 1;
  const bool plain_parameters = parameters_end == i;  // no intermediate bytes
  if (!plain_parameters) return key_of(used, kUnknownKey);
  // A private marker (< = > ?) starts a report, not a key.
  if (parameters_end > 2 && !(s[2] >= '0' && s[2] <= ';')) return key_of(used, kUnknownKey);
  // A cursor position report (ESC [ row ; column R) that came too late for the start:
  // not F3, which has no parameters or 1 ; modifier.
  if (final_byte == 'R' && first_number(s, 2, parameters_end) > 1) return report_of(used);
  const Modifier modifier = xterm_modifier(second_number(s, 2, parameters_end));
  if (final_byte == '~') {
    auto key = tilde_key(first_number(s, 2, parameters_end));
    return key_of(used, key ? with_modifier(*key, modifier) : kUnknownKey);
  }
  if (auto key = rxvt_arrow(final_byte)) return key_of(used, with_modifier(*key, Modifier::shift));
  auto key = letter_key(final_byte);
  return key_of(used, key ? with_modifier(*key, modifier) : kUnknownKey);
}

Step decode_ss3(const std::string& s) {
  // s starts with ESC O; some terminals put a modifier in between: ESC O 5 A.
  std::size_t i = 2;
  while (i < s.size() && is_parameter(static_cast<unsigned char>(s[i]))) ++i;
  if (i >= s.size()) return need_more();
  const auto final_byte = static_cast<unsigned char>(s[i]);
  if (!is_final(final_byte)) return key_of(i, kUnknownKey);
  const Modifier modifier = xterm_modifier(i > 2 ? first_number(s, 2, i) : 1);
  if (auto key = rxvt_arrow(final_byte)) return key_of(i + 1, with_modifier(*key, Modifier::ctrl));
  if (auto key = letter_key(final_byte)) return key_of(i + 1, with_modifier(*key, modifier));
  return key_of(i + 1, keypad_key(final_byte).value_or(kUnknownKey));
}

Step decode_escape(const std::string& s) {
  if (s.size() < 2) return need_more();
  const auto second = static_cast<unsigned char>(s[1]);
  if (second == '[') return decode_csi(s);
  if (second == 'O') return decode_ss3(s);
  if (second == kEsc) {
    // Alt with an extended key, where the terminal puts an Esc before the key's sequence
    // (rxvt, PuTTY); else the first Esc was a key of its own.
    if (s.size() < 3) return need_more();
    if (s[2] != '[' && s[2] != 'O') return key_of(1, plain(27));
    const Step inner = decode_escape(s.substr(1));
    if (inner.need_more) return inner;
    if (inner.no_key) return key_of(1, plain(27));
    return key_of(1 + inner.used, with_modifier(inner.key, Modifier::alt));
  }
  // Alt with a key (ESC and the key): no screen knows it, so it beeps; never an Esc,
  // which would leave a screen. Alt with a letter typed in UTF-8 is one key too.
  if (second >= 0x20 && second <= 0x7F) return key_of(2, kUnknownKey);
  if (second >= 0x80) {
    const Step character = decode_character(s.substr(1));
    if (character.need_more) return character;
    return key_of(1 + character.used, kUnknownKey);
  }
  return key_of(1, plain(27));
}

Step decode_one(const std::string& s) {
  const auto first = static_cast<unsigned char>(s[0]);
  if (first == kEsc) return decode_escape(s);
  if (first < 0x80) return decode_plain(first);
  return decode_character(s);
}

}  // namespace

std::string DosKey::text() const {
  if (code != 0) return std::string(1, static_cast<char>(code));
  return std::string{'\0', static_cast<char>(scan)};
}

void KeyDecoder::feed(unsigned char byte) {
  partial_ += static_cast<char>(byte);
  decode();
}

void KeyDecoder::idle(std::chrono::milliseconds quiet) {
  if (quiet < kEscQuiet) return;
  line_feed_may_follow_ = false;
  if (partial_.empty()) return;
  // Nothing more is coming: an Esc that only another Esc follows is the Esc key, and so
  // is a lone Esc; anything else unfinished is a key that no screen knows.
  while (partial_.size() >= 2 && partial_[0] == '\x1b' && partial_[1] == '\x1b') {
    ready_.push_back(plain(27));
    partial_.erase(0, 1);
  }
  ready_.push_back(partial_ == "\x1b" ? plain(27) : kUnknownKey);
  partial_.clear();
}

std::optional<DosKey> KeyDecoder::next() {
  if (ready_.empty()) return std::nullopt;
  DosKey key = ready_.front();
  ready_.pop_front();
  return key;
}

bool KeyDecoder::pending() const { return !partial_.empty() || line_feed_may_follow_; }

void KeyDecoder::reset() {
  line_feed_may_follow_ = false;
  partial_.clear();
  ready_.clear();
}

void KeyDecoder::decode() {
  while (!partial_.empty()) {
    // A terminal in newline mode (and a telnet client) sends CR LF for one Enter; the
    // LF is not a second Enter, which would choose again in the next screen.
    if (line_feed_may_follow_ && partial_[0] == '\n') {
      line_feed_may_follow_ = false;
      partial_.erase(0, 1);
      continue;
    }
    line_feed_may_follow_ = false;
    const Step step = decode_one(partial_);
    if (step.need_more) {
      if (partial_.size() > kLongestSequence) {
        ready_.push_back(kUnknownKey);
        partial_.clear();
      }
      return;
    }
    if (!step.no_key) ready_.push_back(step.key);
    line_feed_may_follow_ = partial_[0] == '\r';
    partial_.erase(0, step.used);
  }
}
