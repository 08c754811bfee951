#pragma once
// A clock for the fades that moves only when the code under test reads it or sleeps on
// it, so a fade runs in no time and every pause can be measured exactly.

#include <ostream>

#include "upgrade/fade.h"

class FakeClock final : public FadeClock {
 public:
  /// Each sleep moves the clock by `sleep_share` of the time asked for (below 1: the
  /// sleep wakes early), each reading by `per_reading`.
  explicit FakeClock(double sleep_share = 1.0, Duration per_reading = Duration(0))
      : sleep_share_(sleep_share), per_reading_(per_reading) {}

  TimePoint now() override {
    const TimePoint reading = time_;
    time_ += per_reading_;
    return reading;
  }
  void sleep_for(Duration duration) override {
    // Rounded up, so that a clock that wakes early still moves.
    time_ += std::chrono::ceil<Duration>(duration * sleep_share_);
  }
  /// Where the clock stands, without a reading.
  TimePoint time() const { return time_; }

 private:
  TimePoint time_{std::chrono::hours(23) + std::chrono::minutes(59)};
  double sleep_share_;
  Duration per_reading_;
};

struct DacColour {
  int red, green, blue;
  bool operator==(const DacColour&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const DacColour& rgb) {
  return out << "(" << rgb.red << "," << rgb.green << "," << rgb.blue << ")";
}
