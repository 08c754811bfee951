#pragma once
// Terminal bytes to DOS keys: a character as one byte, an extended key as code 0 and
// its PC scan code. The decoder does no I/O; the quiet time after a lone Esc comes in
// as a parameter, so the Esc rule is tested without sleeping.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

struct DosKey {
  std::uint8_t code = 0;  // the character, or 0 for an extended key
  std::uint8_t scan = 0;  // the scan code of an extended key
  bool operator==(const DosKey&) const = default;
  /// As poll_key gives it: one byte, or two (0 and the scan code).
  std::string text() const;
};

constexpr DosKey plain(std::uint8_t code) { return DosKey{code, 0}; }
constexpr DosKey extended(std::uint8_t scan) { return DosKey{0, scan}; }

namespace scan {
inline constexpr std::uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77;
inline constexpr std::uint8_t kPageUp = 73, kPageDown = 81, kHome = 71, kEnd = 79;
inline constexpr std::uint8_t kInsert = 82, kDelete = 83, kF1 = 59, kF10 = 68;
inline constexpr std::uint8_t kF11 = 133, kF12 = 134, kShiftTab = 15;
// An unknown sequence: an extended key that no screen tests, so it beeps.
inline constexpr std::uint8_t kUnknown = 0;
}  // namespace scan

class KeyDecoder {
 public:
  static constexpr std::chrono::milliseconds kEscQuiet{50};

  void feed(unsigned char byte);
  /// Tells the decoder that `quiet` has passed since the last byte fed (the whole time,
  /// not a further slice): from kEscQuiet on, a lone Esc is the Esc key and any other
  /// unfinished sequence an unknown extended key.
  void idle(std::chrono::milliseconds quiet);
  std::optional<DosKey> next();
  /// True while bytes of an unfinished sequence wait for more (or for the quiet), and
  /// after a CR until the quiet: an LF that comes with it belongs to the same Enter.
  bool pending() const;
  /// Forgets the bytes and keys not yet taken (the keyboard buffer emptied).
  void reset();

 private:
  void decode();
  std::string partial_;
  std::deque<DosKey> ready_;
  bool line_feed_may_follow_ = false;  // the last byte was a CR, and no quiet since
};
