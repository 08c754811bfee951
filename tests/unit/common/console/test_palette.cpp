#include "common/console/palette.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << int(c.red) << "," << int(c.green) << "," << int(c.blue) << ")";
}

namespace {

// The nearest of all colours, as the register colours measure it among the allowed.
const std::function<bool(Rgb)> kEveryColour = [](Rgb) { return true; };

TEST(Palette, DepthFromTheEnvironment) {
  struct Case {
    const char* term;
    const char* colorterm;
    ColourDepth depth;
  };
  const Case cases[] = {
      {"xterm-256color", "", ColourDepth::palette256},
      {"tmux-256color", "", ColourDepth::palette256},
      {"screen-256color", "", ColourDepth::palette256},
      {"xterm-256color", "truecolor", ColourDepth::truecolor},
      {"xterm", "24bit", ColourDepth::truecolor},
      {"xterm-256color", "yes", ColourDepth::palette256},
      {"xterm", "", ColourDepth::sixteen},
      {"linux", "", ColourDepth::sixteen},
      {"", "", ColourDepth::sixteen},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(colour_depth(c.term, c.colorterm), c.depth) << c.term << " / " << c.colorterm;
  }
}

// The usual expansion of six bits to eight, (v << 2) | (v >> 4): the VGA palette's own
// levels 15h and 2Ah give its 55h and AAh, the fade's 37 gives 150.
TEST(Palette, DacValues) {
  struct Case {
    int six_bits;
    int eight_bits;
  };
  const Case cases[] = {{0, 0},    {1, 4},    {15, 60},  {16, 65},  {21, 85},
                        {32, 130}, {37, 150}, {42, 170}, {62, 251}, {63, 255}};
  for (const auto& c : cases) EXPECT_EQ(dac_to_8bit(c.six_bits), c.eight_bits) << c.six_bits;
  for (int v = 1; v < 64; ++v) EXPECT_GT(dac_to_8bit(v), dac_to_8bit(v - 1)) << v;
  EXPECT_EQ(dac_to_8bit(64 + 37), 150);  // the DAC keeps six bits
}

// Nearest in CIELAB: the rose at the end of the upgrade's fade-in is light red (in RGB
// distance it would be light grey). Among all 16 the fade's steps would pass through
// dark grey and light grey: the register's colour is the nearest on its way instead
// (RegisterColours).
TEST(Palette, NearestOfSixteen) {
  struct Case {
    Rgb colour;
    int vga;
  };
  // clang-format off
  const Case cases[] = {
      {{255, 150, 150}, 12}, {{255, 149, 149}, 12},  // the rose: light red
      {{0, 0, 0}, 0},        {{4, 0, 0}, 0},          // the fade's first step
      {{60, 36, 36}, 0},     {{68, 40, 40}, 8},       // black, then dark grey
      {{182, 109, 109}, 7},  {{214, 125, 125}, 12},
      {{0, 0, 160}, 1},      {{250, 250, 250}, 15},   {{170, 90, 10}, 6},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(nearest_vga_colour_among(c.colour, kEveryColour), c.vga) << c.colour;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(nearest_vga_colour_among(vga_colour(i), kEveryColour), i);
}

TEST(Palette, NearestOf256) {
  struct Case {
    Rgb colour;
    int index;
  };
  // clang-format off
  const Case cases[] = {
      {{255, 149, 149}, 210}, {{255, 150, 150}, 210},  // the rose: (255,135,135)
      {{0, 0, 0}, 16},        {{4, 0, 0}, 16},          // the fade's ends
      {{255, 255, 255}, 231}, {{255, 0, 0}, 196},       {{0, 0, 170}, 19},
      {{95, 135, 175}, 67},                              // on the cube
      {{128, 128, 128}, 244}, {{8, 8, 8}, 232},         {{238, 238, 238}, 255},
      {{100, 100, 100}, 241}, {{114, 114, 114}, 243},   // a grey nearer than the cube's
      {{150, 89, 89}, 95},                               // (135,95,95)
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(nearest_palette_colour_among(c.colour, kEveryColour), c.index) << c.colour;
  // Every palette colour is its own nearest: the greys lie off the cube's diagonal.
  for (int i = 16; i < 256; ++i) EXPECT_EQ(nearest_palette_colour_among(palette_colour(i), kEveryColour), i) << i;
}

// On the way from black to an end colour: its hue, no brighter in any channel.
TEST(Palette, OnTheWay) {
  const Rgb rose{255, 150, 150};
  struct Case {
    Rgb colour;
    Rgb end;
    bool on;
  };
  // clang-format off
  const Case cases[] = {
      {{0, 0, 0}, rose, true},        {{170, 0, 0}, rose, true},     {{255, 85, 85}, rose, true},
      {{255, 150, 150}, rose, true},  {{255, 135, 135}, rose, true}, {{95, 0, 0}, rose, true},
      {{85, 85, 85}, rose, false},    // dark grey: no hue
      {{170, 170, 170}, rose, false}, // light grey: brighter than the rose's green, no hue
      {{170, 85, 0}, rose, false},    // brown: green above blue, as in no rose
      {{255, 151, 151}, rose, false}, {{135, 95, 0}, rose, false},
      {{0, 0, 170}, {0, 0, 255}, true}, {{85, 85, 255}, {0, 0, 255}, false},
      {{85, 85, 255}, {100, 100, 255}, true},
      {{40, 40, 40}, {255, 255, 255}, true}, {{40, 40, 41}, {255, 255, 255}, false},
      {{0, 0, 0}, {0, 0, 0}, true},   {{1, 0, 0}, {0, 0, 0}, false},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(on_the_way(c.colour, c.end), c.on) << c.colour << " to " << c.end;
}

TEST(Palette, WayEnd) {
  struct Case {
    Rgb value;
    Rgb end;
  };
  // clang-format off
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}},          {{255, 150, 150}, {255, 150, 150}},
      {{150, 89, 89}, {255, 151, 151}}, {{4, 0, 0}, {255, 0, 0}},
      {{0, 0, 161}, {0, 0, 255}},        {{1, 1, 1}, {255, 255, 255}},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(way_end(c.value), c.end) << c.value;
}

// A register value shows as the nearest colour on its way from black: the rose's steps
// pass through no grey, brown or dark grey that the nearest of all would give.
TEST(Palette, RegisterColours) {
  struct Case {
    Rgb value;
    int vga;
    int palette;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0, 16},         {{255, 150, 150}, 12, 210},
      {{4, 0, 0}, 0, 16},         {{150, 89, 89}, 12, 95},    // the nearest of all: dark grey; (135,95,95)
      {{182, 109, 109}, 12, 131},                             // the nearest of all: light grey
      {{68, 40, 40}, 0, 52},                                  // the nearest of all: dark grey
      {{0, 0, 161}, 1, 19},       {{100, 100, 100}, 8, 241},  // a grey's way is the greys
      {{250, 250, 250}, 15, 231},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(register_vga_colour(c.value), c.vga) << c.value;
    EXPECT_EQ(register_palette_colour(c.value), c.palette) << c.value;
  }
}

TEST(Palette, ColoursOf256) {
  struct Case {
    int index;
    Rgb colour;
  };
  // clang-format off
  const Case cases[] = {
      {16, {0, 0, 0}},      {231, {255, 255, 255}}, {196, {255, 0, 0}},
      {67, {95, 135, 175}}, {232, {8, 8, 8}},       {255, {238, 238, 238}},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(palette_colour(c.index), c.colour) << c.index;
}

}  // namespace
