#pragma once
// The two fades of the background colour register (colour 0): black to rose before the
// start message, rose back to black after the end message. The register and the clock
// come in from outside, so the sequences and the pauses are tested without a screen
// and without sleeping.

#include <chrono>
#include <functional>

/// Sets colour 0 to 6-bit intensities (0 to 63); the console's set_background_register.
using ColourRegister = std::function<void(int red, int green, int blue)>;

/// The time of the pauses between the steps of a fade: a monotonic clock (midnight and
/// a change of the wall clock cannot stop a pause) and a wait on it.
class FadeClock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~FadeClock() = default;
  virtual TimePoint now() = 0;
  /// Waits about `duration`; it may come back early or late, the pause reads the clock.
  virtual void sleep_for(Duration duration) = 0;
};

/// std::chrono::steady_clock and std::this_thread::sleep_for.
FadeClock& steady_fade_clock();

/// The length of a pause: the DOS timer tick, so a fade of 32 steps takes about 1.8 s.
inline constexpr std::chrono::milliseconds kFadeStep{55};
inline constexpr int kFadeSteps = 32;

/// Green and blue for red `intensity`: the integer part of intensity * 0.6, ⌊3i/5⌋.
int fade_green_blue(int intensity);

/// 32 steps for i = 1, 3, ..., 63: colour 0 set to (i, ⌊3i/5⌋, ⌊3i/5⌋), then a pause.
/// (1,0,0) first, (63,37,37) last.
void fade_in(const ColourRegister& colour_register, FadeClock& clock);
/// The same steps with 63 - i: (62,37,37) first, (0,0,0) last.
void fade_out(const ColourRegister& colour_register, FadeClock& clock);

/// Reads the clock into t, then reads it until a reading is past t + kFadeStep.
void fade_pause(FadeClock& clock);
