#include "common/render.h"

#include <charconv>

#include "common/cp737.h"

namespace {

// The VGA's default DAC: six-bit levels 0, 2Ah and 3Fh, with 15h added to brighten,
// and brown made by halving green.
constexpr std::array<Rgb, 16> kVga = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// The PC counts blue, green, red; ANSI counts red, green, blue: VGA 1 (blue) is ANSI 4.
constexpr std::array<int, 8> kVgaToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// A colour key is either a VGA index (0-15) for the 16-colour SGR, or an RGB value
// marked by this bit for 24-bit SGR.
constexpr std::uint32_t kRgbKey = 0x1000000;

void append_number(int value, std::string& out) {
  char digits[12];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  out.append(digits, end);
}

void append_colour(std::uint32_t key, bool background, std::string& out) {
  if (key & kRgbKey) {
    out += background ? "48;2;" : "38;2;";
    append_number(static_cast<int>((key >> 16) & 0xFF), out);
    out += ';';
    append_number(static_cast<int>((key >> 8) & 0xFF), out);
    out += ';';
    append_number(static_cast<int>(key & 0xFF), out);
    return;
  }
  const int index = static_cast<int>(key);
  const int ansi = kVgaToAnsi[index & 7];
  const int base = index < 8 ? (background ? 40 : 30) : (background ? 100 : 90);
  append_number(base + ansi, out);
}

std::uint32_t rgb_key(Rgb c) {
  return kRgbKey | (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue;
}

}  // namespace

Rgb vga_colour(int index) { return kVga[static_cast<std::size_t>(index & 15)]; }

int nearest_vga_colour(Rgb colour) {
  int best = 0;
  long best_distance = -1;
  for (int i = 0; i < 16; ++i) {
    const long dr = long{colour.red} - kVga[i].red;
    const long dg = long{colour.green} - kVga[i].green;
    const long db = long{colour.blue} - kVga[i].blue;
    const long distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) best = i, best_distance = distance;
  }
  return best;
}

std::uint8_t dac_to_8bit(int value) { return static_cast<std::uint8_t>((value & 63) * 255 / 63); }

std::array<std::string, 256> utf8_glyphs() {
  std::array<std::string, 256> glyphs;
  for (int byte = 0; byte < 256; ++byte) {
    glyphs[byte] = cp737_to_utf8(std::string(1, static_cast<char>(byte)));
  }
  return glyphs;
}

void append_cursor_move(int row, int column, std::string& out) {
  out += "\x1b[";
  append_number(row, out);
  out += ';';
  append_number(column, out);
  out += 'H';
}

Renderer::Renderer(int rows, int columns, std::array<std::string, 256> glyphs)
    : rows_(rows),
      columns_(columns),
      glyphs_(std::move(glyphs)),
      shown_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)),
      known_(shown_.size(), false) {}

void Renderer::forget_cells() {
  std::fill(known_.begin(), known_.end(), false);
  forget_cursor_and_colours();
}

void Renderer::forget_cursor_and_colours() {
  cursor_known_ = false;
  colours_known_ = false;
}

std::uint32_t Renderer::colour_key(int index, const RenderStyle& style) {
  if (index == 0 && style.colour0) {
    return style.truecolor ? rgb_key(*style.colour0)
                           : static_cast<std::uint32_t>(nearest_vga_colour(*style.colour0));
  }
  return style.truecolor ? rgb_key(kVga[static_cast<std::size_t>(index & 15)])
                         : static_cast<std::uint32_t>(index & 15);
}

void Renderer::move_to(int row, int column, std::string& out) {
  if (cursor_known_ && cursor_row_ == row && cursor_column_ == column) return;
  append_cursor_move(row, column, out);
  cursor_known_ = true;
  cursor_row_ = row;
  cursor_column_ = column;
}

void Renderer::set_colours(std::uint32_t foreground, std::uint32_t background, std::string& out) {
  const bool change_foreground = !colours_known_ || foreground != foreground_;
  const bool change_background = !colours_known_ || background != background_;
  if (!change_foreground && !change_background) return;
  out += "\x1b[";
  if (change_foreground) append_colour(foreground, false, out);
  if (change_foreground && change_background) out += ';';
  if (change_background) append_colour(background, true, out);
  out += 'm';
  colours_known_ = true;
  foreground_ = foreground;
  background_ = background;
}

void Renderer::render(const ScreenBuffer& screen, const RenderStyle& style, std::string& out) {
  for (int row = 1; row <= rows_; ++row) {
    for (int column = 1; column <= columns_; ++column) {
      if (!screen.written(row, column)) continue;
      const Cell& cell = screen.cell(row, column);
      const int background = style.background_modulo_8 ? cell.background % 8 : cell.background;
      const Shown shown{cell.ch, colour_key(cell.foreground, style), colour_key(background, style)};
      const std::size_t i = static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
                            static_cast<std::size_t>(column - 1);
      if (known_[i] && shown_[i] == shown) continue;
      move_to(row, column, out);
      set_colours(shown.foreground, shown.background, out);
      out += glyphs_[cell.ch];
      shown_[i] = shown;
      known_[i] = true;
      // Behind the last column the terminal's cursor is not where counting says (it
      // waits to wrap), so the next cell always gets a move.
      if (column < columns_) {
        ++cursor_column_;
      } else {
        cursor_known_ = false;
      }
    }
  }
}
