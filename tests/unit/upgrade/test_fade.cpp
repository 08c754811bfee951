#include "upgrade/fade.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "tests/unit/upgrade/fake_clock.h"

namespace {

using namespace std::chrono_literals;

struct Step {
  Rgb colour;
  FadeClock::TimePoint at;
};

using Fade = void (*)(const ColourRegister&, FadeClock&);

std::vector<Step> record_fade(Fade fade, FakeClock& clock) {
  std::vector<Step> steps;
  fade([&](int red, int green, int blue) { steps.push_back({{red, green, blue}, clock.time()}); },
       clock);
  return steps;
}

const std::vector<Rgb> kFadeIn = {
    {1, 0, 0},    {3, 1, 1},    {5, 3, 3},    {7, 4, 4},    {9, 5, 5},    {11, 6, 6},
    {13, 7, 7},   {15, 9, 9},   {17, 10, 10}, {19, 11, 11}, {21, 12, 12}, {23, 13, 13},
    {25, 15, 15}, {27, 16, 16}, {29, 17, 17}, {31, 18, 18}, {33, 19, 19}, {35, 21, 21},
    {37, 22, 22}, {39, 23, 23}, {41, 24, 24}, {43, 25, 25}, {45, 27, 27}, {47, 28, 28},
    {49, 29, 29}, {51, 30, 30}, {53, 31, 31}, {55, 33, 33}, {57, 34, 34}, {59, 35, 35},
    {61, 36, 36}, {63, 37, 37}};
const std::vector<Rgb> kFadeOut = {
    {62, 37, 37}, {60, 36, 36}, {58, 34, 34}, {56, 33, 33}, {54, 32, 32}, {52, 31, 31},
    {50, 30, 30}, {48, 28, 28}, {46, 27, 27}, {44, 26, 26}, {42, 25, 25}, {40, 24, 24},
    {38, 22, 22}, {36, 21, 21}, {34, 20, 20}, {32, 19, 19}, {30, 18, 18}, {28, 16, 16},
    {26, 15, 15}, {24, 14, 14}, {22, 13, 13}, {20, 12, 12}, {18, 10, 10}, {16, 9, 9},
    {14, 8, 8},   {12, 7, 7},   {10, 6, 6},   {8, 4, 4},    {6, 3, 3},    {4, 2, 2},
    {2, 1, 1},    {0, 0, 0}};

struct FadeCase {
  const char* name;
  Fade fade;
  const std::vector<Rgb>* colours;
};
const FadeCase kFades[] = {{"fade_in", fade_in, &kFadeIn}, {"fade_out", fade_out, &kFadeOut}};

TEST(Fade, SetsEveryColourOfTheSequenceInOrder) {
  for (const FadeCase& c : kFades) {
    FakeClock clock;
    std::vector<Rgb> colours;
    for (const Step& step : record_fade(c.fade, clock)) colours.push_back(step.colour);
    EXPECT_EQ(colours, *c.colours) << c.name;
  }
}

TEST(Fade, GreenAndBlueAreTheIntegerPartOfSixTenths) {
  // The single-precision factor lies a hair above 0.6: multiples of 5 come out whole.
  const int cases[][2] = {{0, 0}, {1, 0}, {2, 1}, {5, 3}, {10, 6}, {15, 9}, {25, 15},
                          {52, 31}, {55, 33}, {62, 37}, {63, 37}};
  for (const auto& c : cases) EXPECT_EQ(fade_green_blue(c[0]), c[1]) << c[0];
}

// Clocks that the pause must cope with: one that wakes on time, one that wakes early and
// must be slept on again, and one that only moves while it is read (a busy clock).
struct ClockCase {
  const char* name;
  double sleep_share;
  FadeClock::Duration per_reading;
  FadeClock::Duration slack;  // how far past the step a pause may end on this clock
};
const ClockCase kClocks[] = {
    {"on time", 1.0, 0ms, 1ms},
    {"wakes early", 0.3, 0ms, 1ms},
    {"moves when read", 0.0, 1ms, 3ms},
    {"coarse readings", 1.0, 20ms, 45ms},
};

TEST(Fade, EveryStepIsFollowedByAPauseOfOneStepTime) {
  for (const FadeCase& fade : kFades) {
    for (const ClockCase& c : kClocks) {
      FakeClock clock(c.sleep_share, c.per_reading);
      const std::vector<Step> steps = record_fade(fade.fade, clock);
      ASSERT_EQ(steps.size(), 32u) << fade.name << ", " << c.name;
      std::vector<FadeClock::TimePoint> ends;
      for (std::size_t i = 1; i < steps.size(); ++i) ends.push_back(steps[i].at);
      ends.push_back(clock.time());  // the pause after the last step ends the fade
      for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto gap = ends[i] - steps[i].at;
        EXPECT_GT(gap, kFadeStep) << fade.name << ", " << c.name << ", step " << i + 1;
        EXPECT_LE(gap, kFadeStep + c.slack) << fade.name << ", " << c.name << ", step " << i + 1;
      }
    }
  }
}

TEST(FadePause, EndsOnlyAtAReadingPastTheStartReadingAndTheStep) {
  for (const ClockCase& c : kClocks) {
    FakeClock clock(c.sleep_share, c.per_reading);
    const FadeClock::TimePoint start = clock.time();
    fade_pause(clock);
    // The first reading is the start time t; the pause ends at a reading past t + step.
    EXPECT_GT(clock.time() - start, kFadeStep) << c.name;
  }
}

TEST(FadePause, AClockThatLandsExactlyOnTheDeadlineStillEnds) {
  // A sleep that lands on t + step gives a reading equal to it, not past it.
  class LandsOnDeadline final : public FadeClock {
   public:
    TimePoint now() override { return time; }
    void sleep_for(Duration duration) override {
      time += duration > Duration(1) ? duration - Duration(1) : duration;
      ++sleeps;
    }
    TimePoint time{};
    int sleeps = 0;
  } clock;
  fade_pause(clock);
  EXPECT_GT(clock.time, FadeClock::TimePoint{} + kFadeStep);
  EXPECT_LE(clock.sleeps, 3);
}

}  // namespace
