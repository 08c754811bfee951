#include "common/console/render.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <string>
#include <vector>

#include "common/text/charset_glyphs.h"
#include "common/text/cp737.h"

namespace {

std::string render(Renderer& renderer, const ScreenBuffer& screen, const RenderStyle& style) {
  std::string out;
  renderer.render(screen, style, out);
  return out;
}

RenderStyle text_style(ColourDepth depth = ColourDepth::sixteen) {
  RenderStyle style;
  style.depth = depth;
  style.background_modulo_8 = true;
  return style;
}

class RenderText : public ::testing::Test {
 protected:
  ScreenBuffer screen{25};
  Renderer renderer{25, 80, utf8_glyphs()};
};

TEST_F(RenderText, NothingWrittenSendsNothing) { EXPECT_EQ(render(renderer, screen, text_style()), ""); }

TEST_F(RenderText, FirstFrameSendsOnlyWrittenCells) {
  screen.set_colours(14, 8);
  screen.move_cursor(2, 5);
  screen.put_text(to_cp737("Κω"), false);
  screen.set_colours(10, 8);
  screen.put_text("x", false);
  screen.move_cursor(25, 80);
  screen.put_text("\x10", false);
  // Yellow is VGA 14, ANSI bright 3 (93); background 8 shows as 0, black (40).
  EXPECT_EQ(render(renderer, screen, text_style()), "\x1b[2;5H\x1b[93;40mΚω\x1b[92mx\x1b[25;80H►");
}

TEST_F(RenderText, OneChangedCellIsAllThatIsSent) {
  screen.set_colours(10, 8);
  screen.move_cursor(10, 1);
  screen.put_text(std::string(80, 'a'), false);
  render(renderer, screen, text_style());
  screen.move_cursor(10, 40);
  screen.put_text("b", false);
  EXPECT_EQ(render(renderer, screen, text_style()), "\x1b[10;40Hb");
  EXPECT_EQ(render(renderer, screen, text_style()), "") << "nothing changed since";
  // The same byte in other colours is a change; its cursor move is skipped only for
  // the cell right after the last one sent.
  screen.set_colours(13, 8);
  screen.move_cursor(10, 40);
  screen.put_text("bc", false);
  screen.move_cursor(10, 43);
  screen.put_text("d", false);
  EXPECT_EQ(render(renderer, screen, text_style()), "\x1b[10;40H\x1b[95mbc\x1b[10;43Hd");
}

TEST_F(RenderText, RewritingTheSameTextSendsNothing) {
  screen.move_cursor(1, 1);
  screen.put_text("same", false);
  render(renderer, screen, text_style());
  screen.move_cursor(1, 1);
  screen.put_text("same", false);
  EXPECT_EQ(render(renderer, screen, text_style()), "");
}

TEST_F(RenderText, ControlBytesBecomeGlyphs) {
  screen.move_cursor(1, 1);
  screen.put_text(std::string("\x00\x07\x0d\x1b\x7f\x18\x19", 7), false);
  const std::string out = render(renderer, screen, text_style());
  EXPECT_EQ(out, "\x1b[1;1H\x1b[37;40m •♪←⌂↑↓");
}

TEST_F(RenderText, NoControlByteOfTheDataReachesTheTerminal) {
  for (int byte = 0; byte < 256; ++byte) {
    screen.move_cursor(1 + byte / 80, 1 + byte % 80);
    screen.put_text(std::string(1, static_cast<char>(byte)), false);
  }
  const std::string out = render(renderer, screen, text_style());
  // Only ESC of the escape sequences: strip them and nothing below 20h may remain.
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b') {
      while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E && out[i] != '[')) ++i;
      continue;
    }
    text += out[i];
  }
  for (char c : text) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << int(c);
}

TEST_F(RenderText, ColoursInEveryDepth) {
  constexpr auto k16 = ColourDepth::sixteen, k256 = ColourDepth::palette256, k24 = ColourDepth::truecolor;
  struct Case {
    int foreground, background;
    ColourDepth depth;
    std::string sgr;
  };
  const Case cases[] = {
      {1, 0, k16, "\x1b[34;40m"},     // VGA 1 is blue, ANSI 4
      {4, 1, k16, "\x1b[31;44m"},     // VGA 4 is red, ANSI 1
      {6, 3, k16, "\x1b[33;46m"},     // brown, cyan
      {9, 8, k16, "\x1b[94;40m"},     // light blue on background 8 = black
      {12, 15, k16, "\x1b[91;47m"},   // background 15 shows as 7
      {12, 15, k256, "\x1b[91;47m"},  // the text colours stay the 16
      {15, 0, k24, "\x1b[38;2;255;255;255;48;2;0;0;0m"},
      {6, 9, k24, "\x1b[38;2;170;85;0;48;2;0;0;170m"},  // brown; 9 shows as 1
  };
  for (const auto& c : cases) {
    ScreenBuffer s(25);
    Renderer r(25, 80, utf8_glyphs());
    s.set_colours(c.foreground, c.background);
    s.put_text("x", false);
    EXPECT_EQ(render(r, s, text_style(c.depth)), "\x1b[1;1H" + c.sgr + "x") << c.foreground << " on " << c.background;
  }
}

TEST_F(RenderText, ForgetResendsEverythingWritten) {
  screen.move_cursor(3, 3);
  screen.put_text("ab", false);
  render(renderer, screen, text_style());
  renderer.forget_cells();
  EXPECT_EQ(render(renderer, screen, text_style()), "\x1b[3;3H\x1b[37;40mab");
}

TEST_F(RenderText, LastColumnAlwaysGetsAMoveAfter) {
  screen.move_cursor(1, 80);
  screen.put_text("ab", false);  // wraps to row 2
  EXPECT_EQ(render(renderer, screen, text_style()), "\x1b[1;80H\x1b[37;40ma\x1b[2;1Hb");
}

// A move of the 65-column highlight bar: two rows change colour.
TEST_F(RenderText, HighlightMoveIsSmall) {
  const std::string row = to_cp737("ΑΛΟΥΜΙΝΙΟ 45   │Περιγραφή προφίλ           ║0001  │Λευκό          ");
  for (int r = 4; r <= 23; ++r) {
    screen.set_colours(r == 4 ? 13 : 10, 8);
    screen.move_cursor(r, 1);
    screen.put_text(row.substr(0, 65), false);
  }
  render(renderer, screen, text_style(ColourDepth::truecolor));
  screen.set_colours(10, 8);
  screen.move_cursor(4, 1);
  screen.put_text(row.substr(0, 65), false);
  screen.set_colours(13, 8);
  screen.move_cursor(5, 1);
  screen.put_text(row.substr(0, 65), false);
  const std::string out = render(renderer, screen, text_style(ColourDepth::truecolor));
  EXPECT_LT(out.size(), 1024u);
  EXPECT_EQ(out.find("\x1b[6;"), std::string::npos) << "only rows 4 and 5";
}

// What a terminal shows after the renderer's bytes: cursor moves, colours (not kept)
// and one UTF-8 glyph per cell.
class ShownTerminal {
 public:
  ShownTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

  void apply(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\n') {
        // A line feed on the region's last row scrolls the region up; the new row is
        // blank, painted by nobody.
        if (row_ == bottom_) {
          for (int row = top_; row < bottom_; ++row) {
            for (int column = 1; column <= columns_; ++column)
              cells_[index(row, column)] = cells_[index(row + 1, column)];
          }
          for (int column = 1; column <= columns_; ++column) cells_[index(bottom_, column)] = "";
        } else if (row_ < rows_) {
          ++row_;
        }
        ++i;
        continue;
      }
      if (bytes[i] == '\x1b') {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences";
        std::size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        ASSERT_LT(end, bytes.size());
        if (bytes[end] == 'H') {
          const std::string parameters = bytes.substr(i + 2, end - i - 2);
          const auto semicolon = parameters.find(';');
          row_ = std::stoi(parameters.substr(0, semicolon));
          column_ = std::stoi(parameters.substr(semicolon + 1));
        } else if (bytes[end] == 'r') {
          // The scrolling region; none given is the whole terminal. The cursor goes home.
          const std::string parameters = bytes.substr(i + 2, end - i - 2);
          const auto semicolon = parameters.find(';');
          top_ = parameters.empty() ? 1 : std::stoi(parameters.substr(0, semicolon));
          bottom_ = parameters.empty() ? rows_ : std::stoi(parameters.substr(semicolon + 1));
          row_ = 1;
          column_ = 1;
        } else {
          ASSERT_EQ(bytes[end], 'm') << "only cursor moves, colours and the scrolling region";
        }
        i = end + 1;
        continue;
      }
      const auto lead = static_cast<unsigned char>(bytes[i]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      ASSERT_GE(lead, 0x20) << "a control byte reached the terminal";
      // Behind the last column the terminal would wrap on its own, which the renderer
      // must never count on.
      ASSERT_TRUE(row_ >= 1 && row_ <= rows_ && column_ >= 1 && column_ <= columns_)
          << "a glyph at " << row_ << "," << column_;
      cells_[index(row_, column_)] = bytes.substr(i, length);
      ++column_;
      i += length;
    }
  }
  /// Paints a cell as another program left it.
  void paint(int row, int column, std::string glyph) { cells_[index(row, column)] = std::move(glyph); }
  /// The glyph last painted in the cell; "" when none ever was.
  const std::string& shown(int row, int column) const { return cells_[index(row, column)]; }

 private:
  std::size_t index(int row, int column) const { return static_cast<std::size_t>((row - 1) * columns_ + column - 1); }
  int rows_, columns_;
  int row_ = 1, column_ = 1;
  int top_ = 1, bottom_ = rows_;
  std::vector<std::string> cells_;
};

// Whatever the program did, every cell it wrote shows its glyph, and no cell that it
// never wrote has been painted over.
TEST(RenderAgainstATerminal, TheTerminalShowsTheModel) {
  using Step = std::function<void(ScreenBuffer&)>;
  auto text_at = [](int row, int column, std::string text, bool line_end) -> Step {
    return [=](ScreenBuffer& s) {
      s.move_cursor(row, column);
      s.put_text(text, line_end);
    };
  };
  const Step scroll = [](ScreenBuffer& s) {
    s.move_cursor(24, 1);
    s.put_text("", true);
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a text, then a scroll", {text_at(1, 1, "top", false), scroll}},
      {"texts on scattered rows, then scrolls",
       {text_at(3, 5, "three", false), text_at(7, 70, "seven", false), scroll, text_at(12, 1, "twelve", true), scroll,
        scroll}},
      {"a wrap past column 80 mid-text", {text_at(10, 75, "0123456789abcdef", false)}},
      {"a wrap on the print area's last row", {text_at(5, 1, "five", false), text_at(24, 78, "abcdef", false)}},
      {"line ends on row 25",
       {text_at(25, 1, "status", false), text_at(20, 1, "twenty", false), text_at(25, 79, "xyz", true)}},
      {"a clear, then texts",
       {text_at(25, 1, "status", false), [](ScreenBuffer& s) { s.clear_screen(); },
        text_at(2, 2, to_cp737("Κωδικός│═"), false)}},
      {"every byte value",
       {[](ScreenBuffer& s) {
          for (int byte = 0; byte < 256; ++byte) {
            s.move_cursor(1 + byte / 80, 1 + byte % 80);
            s.put_text(std::string(1, static_cast<char>(byte)), false);
          }
        },
        scroll}},
  };
  const auto glyphs = utf8_glyphs();
  for (const auto& c : cases) {
    ScreenBuffer screen(25);
    Renderer renderer(25, 80, glyphs);
    ShownTerminal terminal(25, 80);
    for (const Step& step : c.steps) {
      step(screen);
      terminal.apply(render(renderer, screen, text_style()));
      if (::testing::Test::HasFatalFailure()) return;
    }
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const std::string expected = screen.written(row, column) ? glyphs[screen.char_at(row, column)] : "";
        EXPECT_EQ(terminal.shown(row, column), expected) << c.name << ": " << row << "," << column;
      }
    }
  }
}

// The lines a shell left on the terminal scroll up with the print area, and row 25 stays:
// a report written on the last print rows reads below them.
TEST(RenderAgainstATerminal, WhatThePreviousProgramLeftScrollsWithThePrintArea) {
  ScreenBuffer screen(25);
  Renderer renderer(25, 80, utf8_glyphs());
  ShownTerminal terminal(25, 80);
  for (int row = 1; row <= 25; ++row) terminal.paint(row, 1, "L" + std::to_string(row));
  screen.move_cursor(24, 1);
  screen.put_text("", true);
  screen.put_text("msg", true);
  terminal.apply(render(renderer, screen, text_style()));
  if (::testing::Test::HasFatalFailure()) return;
  for (int row = 1; row <= 22; ++row) EXPECT_EQ(terminal.shown(row, 1), "L" + std::to_string(row + 2)) << row;
  EXPECT_EQ(terminal.shown(23, 1) + terminal.shown(23, 2) + terminal.shown(23, 3) + terminal.shown(23, 4), "msg ");
  EXPECT_EQ(terminal.shown(24, 1), " ");
  EXPECT_EQ(terminal.shown(25, 1), "L25") << "row 25 is outside the print area";
  // Scrolls beyond the print area's height replace all of it, sent once.
  for (int n = 0; n < 30; ++n) screen.put_text("", true);
  const std::string out = render(renderer, screen, text_style());
  EXPECT_EQ(out.substr(0, 14), "\x1b[1;24r\x1b[24;1H");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 24);
  terminal.apply(out);
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(terminal.shown(row, 1), " ") << row;
  EXPECT_EQ(terminal.shown(25, 1), "L25");
}

TEST(RenderGraphics, ColourZeroShowsTheRegister) {
  ScreenBuffer screen(30);
  screen.set_colours(15, 0);
  screen.clear_all();
  Renderer renderer(30, 80, utf8_glyphs());
  RenderStyle style;
  style.depth = ColourDepth::truecolor;
  style.background_modulo_8 = false;
  style.colour0 = Rgb{0, 0, 0};
  std::string first = render(renderer, screen, style);
  const std::string head = "\x1b[1;1H\x1b[38;2;255;255;255;48;2;0;0;0m" + std::string(80, ' ');
  EXPECT_EQ(first.substr(0, head.size()), head);
  // Every cell of colour 0 must be sent again when the register changes.
  style.colour0 = Rgb{dac_to_8bit(63), dac_to_8bit(32), dac_to_8bit(0)};
  const std::string second = render(renderer, screen, style);
  std::string expected = "\x1b[1;1H\x1b[48;2;255;130;0m" + std::string(80, ' ');
  for (int row = 2; row <= 30; ++row) expected += "\x1b[" + std::to_string(row) + ";1H" + std::string(80, ' ');
  EXPECT_EQ(second, expected);
  // Fewer colours: the nearest stands in for the register, white text stays white.
  struct Case {
    ColourDepth depth;
    Rgb colour0;
    std::string head;
  };
  const Case cases[] = {
      {ColourDepth::sixteen, Rgb{0, 0, dac_to_8bit(40)}, "\x1b[1;1H\x1b[97;44m "},
      {ColourDepth::sixteen, Rgb{255, 149, 149}, "\x1b[1;1H\x1b[97;101m "},
      {ColourDepth::palette256, Rgb{255, 149, 149}, "\x1b[1;1H\x1b[97;48;5;210m "},
      {ColourDepth::palette256, Rgb{0, 0, 0}, "\x1b[1;1H\x1b[97;48;5;16m "},
  };
  for (const auto& c : cases) {
    style.depth = c.depth;
    style.colour0 = c.colour0;
    renderer.forget_cells();
    EXPECT_EQ(render(renderer, screen, style).substr(0, c.head.size()), c.head);
  }
}

TEST(RenderGraphics, BackgroundNotFoldedOnTheGraphicsScreen) {
  ScreenBuffer screen(30);
  screen.set_colours(0, 9);
  screen.put_text("x", false);
  Renderer renderer(30, 80, utf8_glyphs());
  RenderStyle style;
  style.background_modulo_8 = false;
  std::string out;
  renderer.render(screen, style, out);
  EXPECT_EQ(out, "\x1b[1;1H\x1b[30;104mx");
}

}  // namespace
