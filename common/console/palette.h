#pragma once
// The colours a terminal can show, and the choice among them for a colour register
// value. Pure: the environment's TERM and COLORTERM come in as arguments.

#include <cstdint>
#include <functional>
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

/// The VGA palette index nearest to `colour` as the eye sees it, among the colours that
/// `allowed` lets through (black always is): the least ΔE76 in CIELAB (D65); on a tie
/// the lower index. Distance in RGB would make the upgrade's rose light grey.
int nearest_vga_colour_among(Rgb colour, const std::function<bool(Rgb)>& allowed);

/// The xterm palette index (16-255) nearest to `colour` in RGB among the colours that
/// `allowed` lets through (black, index 16, always is): one of the 6x6x6 cube (levels
/// 0, 95, 135, 175, 215, 255) or of the grey ramp (8, 18, ..., 238); on a tie the lower
/// index, the cube before the greys. Indices 0-15 are left out: each terminal shows
/// those in colours of its own.
int nearest_palette_colour_among(Rgb colour, const std::function<bool(Rgb)>& allowed);
/// The colour of xterm palette index 16-255.
Rgb palette_colour(int index);

/// Whether `colour` lies on the way from black to `end`: black itself, or a colour whose
/// every channel lies between 0 and that of `end`, and whose channels stand in the order
/// of `end`'s (a channel above another in `end` is above it here too, equal ones are
/// equal). Those are `end`'s own hue, darker: for the rose (255,150,150) of the 16
/// black, red and light red; of the 256 the cube's reds from 16 to 210, never a grey.
bool on_the_way(Rgb colour, Rgb end);

/// The end of the way from black that colour register value `value` lies on: the ray
/// from black through it, out to where its brightest channel is full (255). The fades
/// move the register along such a ray (black to rose and back), so every step of a fade
/// names the same way; black names none, and stays black.
Rgb way_end(Rgb value);

/// The colour that shows colour register value `value` on a terminal without 24-bit
/// colour: the nearest (as nearest_vga_colour_among, nearest_palette_colour_among measure it) among
/// the colours on the way from black to way_end(value). Along a fade the steps then come
/// ever nearer its end, through its hue alone: a rose grows out of black without the
/// greys or a step back that the nearest of all colours would show on the way.
int register_vga_colour(Rgb value);
int register_palette_colour(Rgb value);
