/*
 * Maps 24-bit colours to the nearest entry of two fixed tables: the sixteen VGA colours, compared
 * by Lab distance, and entries 16 to 255 of the 256-colour palette, compared by plain RGB
 * distance. Both searches take a predicate that rules candidates out. The register functions build
 * that predicate from the value itself: way_end scales it to full brightness, and on_the_way
 * admits candidates lying between black and that end. The only state is a Lab table filled on
 * first use.
 */
#include "common/console/palette.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The VGA's default DAC: six-bit levels 0, 2Ah and 3Fh, with 15h added to brighten,
// and brown made by halving green.
// clang-format off
constexpr std::array<Rgb, 16> kVga = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};
// clang-format on

// xterm's 256-colour palette: 16 + 36r + 6g + b for the cube, 232 + k for the greys.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
constexpr int kCubeStart = 16;
constexpr int kGreyStart = 232;
constexpr int kGreySteps = 24;

struct Lab {
  double lightness, a, b;
};

// sRGB's transfer curve undone: the light that a channel value stands for.
double linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

Lab to_lab(Rgb colour) {
  const double r = linear(colour.red), g = linear(colour.green), b = linear(colour.blue);
  // Linear sRGB to XYZ, scaled by the D65 white point.
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  // Below delta cubed (about 0.0089) a straight line replaces the cube root, whose slope grows
  // without bound towards zero and would exaggerate differences between near-blacks.
  const auto f = [](double t) {
    constexpr double delta = 6.0 / 29.0;
    return t > delta * delta * delta ? std::cbrt(t) : t / (3 * delta * delta) + 4.0 / 29.0;
  };
  return Lab{116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// Left squared: the searches only compare distances, and a root would not change their order.
double squared_distance(const Lab& p, const Lab& q) {
  const double dl = p.lightness - q.lightness, da = p.a - q.a, db = p.b - q.b;
  return dl * dl + da * da + db * db;
}

long squared_distance(Rgb p, Rgb q) {
  const long dr = long{p.red} - q.red, dg = long{p.green} - q.green, db = long{p.blue} - q.blue;
  return dr * dr + dg * dg + db * db;
}

// Kept in the order of kVga, so that one index serves both tables.
const std::array<Lab, 16>& vga_lab() {
  static const std::array<Lab, 16> lab = [] {
    std::array<Lab, 16> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = to_lab(kVga[i]);
    return colours;
  }();
  return lab;
}

}  // namespace

// Black, index 0, is the starting candidate and is never put to `allowed`: it is the answer when
// everything else is refused. On a tie the lower index stays.
int nearest_vga_colour_among(Rgb colour, const std::function<bool(Rgb)>& allowed) {
  const Lab wanted = to_lab(colour);
  int best = 0;
  for (int i = 1; i < 16; ++i) {
    if (!allowed(kVga[i])) continue;
    if (squared_distance(wanted, vga_lab()[i]) < squared_distance(wanted, vga_lab()[best])) best = i;
  }
  return best;
}

// 240 candidates: few enough to try them all, so that the nearest is plainly the nearest.
int nearest_palette_colour_among(Rgb colour, const std::function<bool(Rgb)>& allowed) {
  // Entry 16 is the cube's black, the same unasked fallback as in the VGA search.
  int best = kCubeStart;
  long best_distance = squared_distance(colour, palette_colour(best));
  for (int index = kCubeStart + 1; index < kGreyStart + kGreySteps; ++index) {
    const Rgb candidate = palette_colour(index);
    if (!allowed(candidate)) continue;
    const long distance = squared_distance(colour, candidate);
    if (distance < best_distance) best = index, best_distance = distance;
  }
  return best;
}

Rgb vga_colour(int index) { return kVga[static_cast<std::size_t>(index & 15)]; }

// Repeating the top two bits at the bottom makes the range reach both ends: 63 gives 252 | 3 =
// 255, and 42 gives 168 | 2 = 170.
std::uint8_t dac_to_8bit(int value) {
  const int six_bits = value & 63;
  return static_cast<std::uint8_t>((six_bits << 2) | (six_bits >> 4));
}

ColourDepth colour_depth(std::string_view term, std::string_view colorterm) {
  if (colorterm == "truecolor" || colorterm == "24bit") return ColourDepth::truecolor;
  if (term.find("256color") != std::string_view::npos) return ColourDepth::palette256;
  return ColourDepth::sixteen;
}

// Needs an index from 16 to 255; a lower one would index the cube levels with a negative number.
// For example 208 is cube 192: red level 5, green 2, blue 0, so (255, 135, 0).
Rgb palette_colour(int index) {
  if (index >= kGreyStart) {
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - kGreyStart));
    return Rgb{grey, grey, grey};
  }
  const int cube = index - kCubeStart;
  return Rgb{static_cast<std::uint8_t>(kCubeLevels[cube / 36]), static_cast<std::uint8_t>(kCubeLevels[cube / 6 % 6]),
             static_cast<std::uint8_t>(kCubeLevels[cube % 6])};
}

bool on_the_way(Rgb colour, Rgb end) {
  if (colour == Rgb{}) return true;
  const std::array<int, 3> channels = {colour.red, colour.green, colour.blue};
  const std::array<int, 3> ends = {end.red, end.green, end.blue};
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (channels[i] > ends[i]) return false;
    for (std::size_t j = 0; j < channels.size(); ++j) {
      // Checked for both orders of each pair, so channels equal in `end` must be equal in
      // `colour`: a grey value can only become a grey.
      if ((ends[i] > ends[j]) != (channels[i] > channels[j])) return false;
    }
  }
  return true;
}

Rgb way_end(Rgb value) {
  const int brightest = std::max({int{value.red}, int{value.green}, int{value.blue}});
  // Black has no brightest channel to scale by; this also keeps the division below from dividing
  // by zero.
  if (brightest == 0) return Rgb{};
  const auto scaled = [brightest](std::uint8_t channel) {
    return static_cast<std::uint8_t>((channel * 255 + brightest / 2) / brightest);
  };
  return Rgb{scaled(value.red), scaled(value.green), scaled(value.blue)};
}

// For (128, 64, 0) the end is (255, 128, 0). Brown (170, 85, 0) passes; red (170, 0, 0) is refused
// because its green no longer exceeds its blue.
int register_vga_colour(Rgb value) {
  const Rgb end = way_end(value);
  return nearest_vga_colour_among(value, [end](Rgb colour) { return on_the_way(colour, end); });
}

int register_palette_colour(Rgb value) {
  const Rgb end = way_end(value);
  return nearest_palette_colour_among(value, [end](Rgb colour) { return on_the_way(colour, end); });
}
