#pragma once
// Turns the screen model into terminal output. Pure: no I/O, the bytes are appended to
// a string, so the output of a frame is tested byte for byte.
//
// Only cells that were ever written are sent (the rest of the terminal keeps what the
// previous program left), and of those only the ones that differ from what this
// renderer sent before. A cell right after the last one sent needs no cursor move, and
// colours are sent only when they change. A scroll of the print area is sent as a
// scroll of the terminal's rows, so that what the previous program left there moves up
// with it, as it did on DOS.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/console/palette.h"
#include "common/console/screen.h"

struct RenderStyle {
  /// The text colours are the 16 SGR colours unless the terminal shows 24-bit colour;
  /// colour register 0 also uses the 256-colour palette where there is one.
  ColourDepth depth = ColourDepth::sixteen;
  bool background_modulo_8 = true;  // the text screen shows background 8 as 0
  /// The graphics screen's colour register 0: how colour 0 shows, when set.
  std::optional<Rgb> colour0;
};

class Renderer {
 public:
  Renderer(int rows, int columns, std::array<std::string, 256> glyphs);

  /// The terminal shows something unknown (a resize, a return from suspension): the
  /// next render sends every written cell again.
  void forget_cells();
  /// The terminal's cursor position and colours are unknown (another program wrote).
  void forget_cursor_and_colours();

  /// Appends what brings the terminal from what was last sent to `screen`.
  void render(const ScreenBuffer& screen, const RenderStyle& style, std::string& out);

 private:
  struct Shown {
    unsigned char ch = 0;
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
    bool operator==(const Shown&) const = default;
  };
  /// What shows colour `index`: `colour0_key` for colour 0 when the register is set.
  static std::uint32_t colour_key(int index, const RenderStyle& style, std::optional<std::uint32_t> colour0_key);
  void scroll_print_area(int print_rows, std::uint64_t count, std::string& out);
  void move_to(int row, int column, std::string& out);
  void set_colours(std::uint32_t foreground, std::uint32_t background, std::string& out);

  int rows_;
  int columns_;
  std::array<std::string, 256> glyphs_;
  std::vector<Shown> shown_;
  std::vector<bool> known_;
  bool cursor_known_ = false;
  int cursor_row_ = 0, cursor_column_ = 0;
  bool colours_known_ = false;
  std::uint32_t foreground_ = 0, background_ = 0;
  // The screen's scroll count that the terminal has followed; unknown after forget_cells,
  // when the terminal was cleared and there is nothing left to scroll.
  std::uint64_t scrolls_sent_ = 0;
  bool scrolls_known_ = true;
};

/// Appends the CSI cursor move to row, column (1-based).
void append_cursor_move(int row, int column, std::string& out);
