#include "upgrade/fade.h"

#include <thread>

namespace {

class SteadyFadeClock final : public FadeClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(Duration duration) override { std::this_thread::sleep_for(duration); }
};

template <typename Intensity>
void fade(const ColourRegister& colour_register, FadeClock& clock, Intensity intensity) {
  for (int i = 1; i <= 2 * kFadeSteps - 1; i += 2) {
    const int value = intensity(i);
    colour_register(value, fade_green_blue(value), fade_green_blue(value));
    fade_pause(clock);
  }
}

}  // namespace

FadeClock& steady_fade_clock() {
  static SteadyFadeClock clock;
  return clock;
}

// The factor 0.6 in single precision lies a hair above 0.6, so that 5, 10, 15 give
// exactly 3, 6, 9: the integer quotient gives the same values without the rounding.
int fade_green_blue(int intensity) { return 3 * intensity / 5; }

void fade_in(const ColourRegister& colour_register, FadeClock& clock) {
  fade(colour_register, clock, [](int i) { return i; });
}

void fade_out(const ColourRegister& colour_register, FadeClock& clock) {
  fade(colour_register, clock, [](int i) { return 63 - i; });
}

void fade_pause(FadeClock& clock) {
  const FadeClock::TimePoint deadline = clock.now() + kFadeStep;
  // A reading equal to the deadline is not past it: one more tick of sleep, so that a
  // clock that wakes exactly on time cannot hold the loop.
  for (FadeClock::TimePoint now = clock.now(); now <= deadline; now = clock.now()) {
    clock.sleep_for(deadline - now + FadeClock::Duration(1));
  }
}
