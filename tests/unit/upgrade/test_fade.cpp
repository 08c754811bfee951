#include "upgrade/fade.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <set>
#include <vector>

#include "common/console/palette.h"
#include "tests/unit/upgrade/fake_clock.h"

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << int(c.red) << "," << int(c.green) << "," << int(c.blue) << ")";
}

namespace {

using namespace std::chrono_literals;

struct Step {
  DacColour colour;
  FadeClock::TimePoint at;
};

using Fade = void (*)(const ColourRegister&, FadeClock&);

std::vector<Step> record_fade(Fade fade, FakeClock& clock) {
  std::vector<Step> steps;
  fade([&](int red, int green, int blue) { steps.push_back({{red, green, blue}, clock.time()}); }, clock);
  return steps;
}

// clang-format off
const std::vector<DacColour> kFadeIn = {
    {1, 0, 0},    {3, 1, 1},    {5, 3, 3},    {7, 4, 4},    {9, 5, 5},    {11, 6, 6},
    {13, 7, 7},   {15, 9, 9},   {17, 10, 10}, {19, 11, 11}, {21, 12, 12}, {23, 13, 13},
    {25, 15, 15}, {27, 16, 16}, {29, 17, 17}, {31, 18, 18}, {33, 19, 19}, {35, 21, 21},
    {37, 22, 22}, {39, 23, 23}, {41, 24, 24}, {43, 25, 25}, {45, 27, 27}, {47, 28, 28},
    {49, 29, 29}, {51, 30, 30}, {53, 31, 31}, {55, 33, 33}, {57, 34, 34}, {59, 35, 35},
    {61, 36, 36}, {63, 37, 37}};
// clang-format on
// clang-format off
const std::vector<DacColour> kFadeOut = {
    {62, 37, 37}, {60, 36, 36}, {58, 34, 34}, {56, 33, 33}, {54, 32, 32}, {52, 31, 31},
    {50, 30, 30}, {48, 28, 28}, {46, 27, 27}, {44, 26, 26}, {42, 25, 25}, {40, 24, 24},
    {38, 22, 22}, {36, 21, 21}, {34, 20, 20}, {32, 19, 19}, {30, 18, 18}, {28, 16, 16},
    {26, 15, 15}, {24, 14, 14}, {22, 13, 13}, {20, 12, 12}, {18, 10, 10}, {16, 9, 9},
    {14, 8, 8},   {12, 7, 7},   {10, 6, 6},   {8, 4, 4},    {6, 3, 3},    {4, 2, 2},
    {2, 1, 1},    {0, 0, 0}};
// clang-format on

struct FadeCase {
  const char* name;
  Fade fade;
  const std::vector<DacColour>* colours;
};
const FadeCase kFades[] = {{"fade_in", fade_in, &kFadeIn}, {"fade_out", fade_out, &kFadeOut}};

TEST(Fade, SetsEveryColourOfTheSequenceInOrder) {
  for (const FadeCase& c : kFades) {
    FakeClock clock;
    std::vector<DacColour> colours;
    for (const Step& step : record_fade(c.fade, clock)) colours.push_back(step.colour);
    EXPECT_EQ(colours, *c.colours) << c.name;
  }
}

TEST(Fade, GreenAndBlueAreTheIntegerPartOfSixTenths) {
  // The single-precision factor lies a hair above 0.6: multiples of 5 come out whole.
  const int cases[][2] = {{0, 0},   {1, 0},   {2, 1},   {5, 3},   {10, 6}, {15, 9},
                          {25, 15}, {52, 31}, {55, 33}, {62, 37}, {63, 37}};
  for (const auto& c : cases) EXPECT_EQ(fade_green_blue(c[0]), c[1]) << c[0];
}

Rgb eight_bits(DacColour six_bits) {
  return {dac_to_8bit(six_bits.red), dac_to_8bit(six_bits.green), dac_to_8bit(six_bits.blue)};
}

long squared_distance(Rgb p, Rgb q) {
  const long dr = long{p.red} - q.red, dg = long{p.green} - q.green, db = long{p.blue} - q.blue;
  return dr * dr + dg * dg + db * db;
}

// Without 24-bit colour every step of both fades shows as a colour on the way from black
// to the rose (of the 16 black, red and light red; of the 256 the cube's reds from 16 to
// 210), and never farther from the fade's end than the step before: the fade-in comes
// ever nearer the rose, the fade-out ever nearer black. No grey, no step back.
TEST(Fade, EveryStepShowsOnTheWayAndNeverGoesBackWithoutTrueColour) {
  struct Depth {
    const char* name;
    int (*shown)(Rgb);
    Rgb (*colour)(int);
    std::set<int> on_the_way;  // the rose's way, as its indices
    int rose, black;
  };
  const Depth depths[] = {
      {"16 colours", register_vga_colour, vga_colour, {0, 4, 12}, 12, 0},
      {"256 colours",
       register_palette_colour,
       palette_colour,
       {16, 52, 88, 124, 160, 196, 95, 131, 167, 203, 138, 174, 210},
       210,
       16},
  };
  const Rgb rose = eight_bits({63, 37, 37});
  EXPECT_EQ(rose, (Rgb{255, 150, 150}));
  for (const FadeCase& fade : kFades) {
    const bool fading_in = fade.fade == fade_in;
    for (const Depth& depth : depths) {
      SCOPED_TRACE(std::string(fade.name) + " in " + depth.name);
      FakeClock clock;
      const std::vector<Step> steps = record_fade(fade.fade, clock);
      const Rgb end = fading_in ? rose : Rgb{};
      long farthest = LONG_MAX;
      std::set<int> passed;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        const int index = depth.shown(eight_bits(steps[i].colour));
        const Rgb shown = depth.colour(index);
        EXPECT_TRUE(depth.on_the_way.count(index)) << "step " << i + 1 << ": " << index;
        EXPECT_TRUE(on_the_way(shown, rose)) << "step " << i + 1 << ": " << shown;
        const long distance = squared_distance(shown, end);
        EXPECT_LE(distance, farthest) << "step " << i + 1 << ": " << shown;
        farthest = distance;
        passed.insert(index);
      }
      EXPECT_EQ(depth.shown(eight_bits(steps.front().colour)), fading_in ? depth.black : depth.rose);
      EXPECT_EQ(depth.shown(eight_bits(steps.back().colour)), fading_in ? depth.rose : depth.black);
      // In 256 colours the rose grows through the reds between, not in one jump.
      if (depth.on_the_way.size() > 3) {
        EXPECT_GE(passed.size(), 5u);
      }
    }
  }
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
