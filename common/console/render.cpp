#include "common/console/render.h"

#include <algorithm>
#include <charconv>

namespace {

// The PC counts blue, green, red; ANSI counts red, green, blue: VGA 1 (blue) is ANSI 4.
constexpr std::array<int, 8> kVgaToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// A colour key is a VGA index (0-15) for the 16-colour SGR, an xterm palette index
// marked by one bit for 256-colour SGR, or an RGB value marked by another for 24-bit.
constexpr std::uint32_t kRgbKey = 0x1000000;
constexpr std::uint32_t kPaletteKey = 0x2000000;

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
  if (key & kPaletteKey) {
    out += background ? "48;5;" : "38;5;";
    append_number(static_cast<int>(key & 0xFF), out);
    return;
  }
  const int index = static_cast<int>(key);
  const int ansi = kVgaToAnsi[index & 7];
  const int base = index < 8 ? (background ? 40 : 30) : (background ? 100 : 90);
  append_number(base + ansi, out);
}

std::uint32_t rgb_key(Rgb c) { return kRgbKey | (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue; }

// A colour register value in the colour the terminal has that shows it: the exact one,
// else the nearest on its way from black (so that a fade goes one way).
std::uint32_t register_key(Rgb value, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::truecolor: return rgb_key(value);
    case ColourDepth::palette256: return kPaletteKey | static_cast<std::uint32_t>(register_palette_colour(value));
    case ColourDepth::sixteen: break;
  }
  return static_cast<std::uint32_t>(register_vga_colour(value));
}

}  // namespace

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
  scrolls_known_ = false;
  forget_cursor_and_colours();
}

void Renderer::scroll_print_area(int print_rows, std::uint64_t count, std::string& out) {
  const int lines = static_cast<int>(std::min<std::uint64_t>(count, static_cast<std::uint64_t>(print_rows)));
  // The print area as the scrolling region, line feeds on its last row, and the whole
  // terminal as the region again; both region changes home the cursor.
  out += "\x1b[1;";
  append_number(print_rows, out);
  out += 'r';
  append_cursor_move(print_rows, 1, out);
  out.append(static_cast<std::size_t>(lines), '\n');
  out += "\x1b[r";
  cursor_known_ = false;
  // What the terminal shows moves up with it; the rows scrolled in are blank in whatever
  // colours the terminal chose, so they count as unknown.
  const auto width = static_cast<std::ptrdiff_t>(columns_);
  const auto area_end = static_cast<std::ptrdiff_t>(print_rows) * width;
  const auto moved = static_cast<std::ptrdiff_t>(lines) * width;
  std::copy(shown_.begin() + moved, shown_.begin() + area_end, shown_.begin());
  std::copy(known_.begin() + moved, known_.begin() + area_end, known_.begin());
  std::fill(known_.begin() + (area_end - moved), known_.begin() + area_end, false);
}

void Renderer::forget_cursor_and_colours() {
  cursor_known_ = false;
  colours_known_ = false;
}

std::uint32_t Renderer::colour_key(int index, const RenderStyle& style, std::optional<std::uint32_t> colour0_key) {
  if (index == 0 && colour0_key) return *colour0_key;
  return style.depth == ColourDepth::truecolor ? rgb_key(vga_colour(index)) : static_cast<std::uint32_t>(index & 15);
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
  if (scrolls_known_ && screen.scrolls() != scrolls_sent_) {
    scroll_print_area(rows_ - 1, screen.scrolls() - scrolls_sent_, out);
  }
  scrolls_sent_ = screen.scrolls();
  scrolls_known_ = true;
  // Chosen once a frame: the nearest colour takes a search.
  std::optional<std::uint32_t> colour0_key;
  if (style.colour0) colour0_key = register_key(*style.colour0, style.depth);
  for (int row = 1; row <= rows_; ++row) {
    for (int column = 1; column <= columns_; ++column) {
      if (!screen.written(row, column)) continue;
      const Cell& cell = screen.cell(row, column);
      const int background = style.background_modulo_8 ? cell.background % 8 : cell.background;
      const Shown shown{cell.ch, colour_key(cell.foreground, style, colour0_key),
                        colour_key(background, style, colour0_key)};
      const std::size_t i =
          static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column - 1);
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
