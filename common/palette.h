#pragma once
// The colours a terminal can show, and the choice among them for a colour register
// value. Pure: the environment's TERM and COLORTERM come in as arguments.

#include <cstdint>
#include <string_view>

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};

/// The 16 colours of the VGA text palette, in PC order (1 blue, 4 red, 6 brown).
Rgb vga_colour(int index);
/// A 6-bit DAC value as 8 bits, by the usual expansion (v << 2) | (v >> 4): the top bits
/// repeated below, so 0 stays 0, 63 becomes 255 and 37 becomes 150.
std::uint8_t dac_to_8bit(int value);

/// How many colours the terminal shows: 24-bit colour when COLORTERM offers it, the
/// xterm palette of 256 when TERM names a "256color" terminal, else the 16 SGR colours.
enum class ColourDepth { sixteen, palette256, truecolor };
ColourDepth colour_depth(std::string_view term, std::string_view colorterm);

/// The VGA palette index nearest to `colour` as the eye sees it: the least ΔE76 in
/// CIELAB (D65). Distance in RGB would make the upgrade's rose light grey.
int nearest_vga_colour(Rgb colour);

/// The xterm palette index (16-255) nearest to `colour` in RGB: one of the 6x6x6 cube
/// (levels 0, 95, 135, 175, 215, 255) or of the grey ramp (8, 18, ..., 238). Indices
/// 0-15 are left out: each terminal shows those in colours of its own.
int nearest_palette_colour(Rgb colour);
/// The colour of xterm palette index 16-255.
Rgb palette_colour(int index);
