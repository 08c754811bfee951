"""What a terminal shows, decoded: the glyphs of CP737 bytes, the VGA palette and its
SGR codes, and the cells (character and colours) of a coloured tmux capture.

Screen coordinates are 1-based (row 1 at the top, column 1 at the left), as the
programs count them; a grid of cells is indexed cells[row - 1][column - 1].
"""

from __future__ import annotations

import itertools
import re
from dataclasses import dataclass

from record_files import to_bytes

# ---- Texts --------------------------------------------------------------------------

# The PC glyphs that the screen shows for the control bytes 00h-1Fh and 7Fh (00h is a
# blank); every other byte shows as its CP737 character.
_LOW_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyphs(data: str | bytes) -> str:
    """What the screen shows for CP737 bytes: PC glyphs for 00h-1Fh and 7Fh."""
    out = []
    for byte in to_bytes(data):
        if byte < 0x20:
            out.append(_LOW_GLYPHS[byte])
        elif byte == 0x7F:
            out.append("⌂")
        else:
            out.append(bytes([byte]).decode("cp737"))
    return "".join(out)


# ---- Colours ------------------------------------------------------------------------

# The standard VGA palette, as 24-bit colour.
VGA_RGB = (
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170),
    (170, 0, 0), (170, 0, 170), (170, 85, 0), (170, 170, 170),
    (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255),
    (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255),
)
# VGA colour k as one of the 16 ANSI colours: the two orders differ in the red and blue
# bits (VGA 1 blue is ANSI 4, VGA 4 red is ANSI 1). The table is its own inverse.
VGA_TO_ANSI = (0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15)

# Palette indices by name, for readable assertions.
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHT_GREY = range(8)
DARK_GREY, LIGHT_BLUE, LIGHT_GREEN, LIGHT_CYAN, LIGHT_RED, LIGHT_MAGENTA, YELLOW, WHITE = range(8, 16)


def sgr_foreground(vga: int, truecolor: bool = False) -> str:
    """The SGR parameters that show VGA colour `vga` as a foreground."""
    if truecolor:
        return "38;2;%d;%d;%d" % VGA_RGB[vga]
    ansi = VGA_TO_ANSI[vga]
    return str(30 + ansi if ansi < 8 else 90 + ansi - 8)


def sgr_background(vga: int, truecolor: bool = False) -> str:
    if truecolor:
        return "48;2;%d;%d;%d" % VGA_RGB[vga]
    ansi = VGA_TO_ANSI[vga]
    return str(40 + ansi if ansi < 8 else 100 + ansi - 8)


@dataclass(frozen=True)
class Colour:
    """A colour as the terminal holds it: kind 'default', 'ansi' (0-15), 'index'
    (38;5;n, 16-255) or 'rgb' (value = (r, g, b))."""
    kind: str = "default"
    value: int | tuple[int, int, int] = 0

    def vga(self) -> int | None:
        """The VGA palette index this colour shows, or None (the terminal's default, or
        a colour outside the palette). 24-bit colours match within 4 per channel, so
        that 6-bit DAC values scaled either way (42 -> 168 or 170) count alike."""
        if self.kind == "ansi":
            return VGA_TO_ANSI[self.value]
        if self.kind == "rgb":
            for index, rgb in enumerate(VGA_RGB):
                if all(abs(a - b) <= 4 for a, b in zip(rgb, self.value)):
                    return index
        return None


DEFAULT = Colour()


@dataclass(frozen=True)
class ScreenCell:
    char: str
    fg: Colour
    bg: Colour
    bold: bool = False
    reverse: bool = False

    @property
    def fg_vga(self) -> int | None:
        return self.fg.vga()

    @property
    def bg_vga(self) -> int | None:
        return self.bg.vga()


# The SGR parser's pieces; a test of a program's raw (not tmux-captured) output
# reuses them to read its colours the same way.
SGR_OR_ESCAPE = re.compile(r"\x1b\[([0-9;:]*)([A-Za-z])|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b.")


def colour_from(params: list[int], i: int) -> tuple[Colour, int]:
    """Parses 38/48's arguments at params[i:] (after the 38/48); returns the colour and
    the index after it."""
    if i < len(params) and params[i] == 5 and i + 1 < len(params):
        n = params[i + 1]
        return (Colour("ansi", n) if n < 16 else Colour("index", n)), i + 2
    if i < len(params) and params[i] == 2 and i + 3 < len(params):
        return Colour("rgb", tuple(params[i + 1:i + 4])), i + 4
    return DEFAULT, len(params)


def parse_cells(text: str, rows: int, columns: int) -> list[list[ScreenCell]]:
    """Parses `capture-pane -p -e` output into rows x columns cells. The SGR state runs
    on from line to line, as tmux writes it; rows and columns missing from the capture
    are blanks in the default colours."""
    fg, bg, bold, reverse = DEFAULT, DEFAULT, False, False
    grid: list[list[ScreenCell]] = []
    for line in text.split("\n")[:rows]:
        row: list[ScreenCell] = []
        pos = 0
        for match in itertools.chain(SGR_OR_ESCAPE.finditer(line), [None]):
            end = match.start() if match else len(line)
            for char in line[pos:end]:
                row.append(ScreenCell(char, fg, bg, bold, reverse))
            if match is None:
                break
            pos = match.end()
            if match.group(2) != "m":
                continue
            raw = match.group(1).replace(":", ";")
            params = [int(p) if p else 0 for p in raw.split(";")] if raw else [0]
            i = 0
            while i < len(params):
                p = params[i]
                i += 1
                if p == 0:
                    fg, bg, bold, reverse = DEFAULT, DEFAULT, False, False
                elif p == 1:
                    bold = True
                elif p == 22:
                    bold = False
                elif p == 7:
                    reverse = True
                elif p == 27:
                    reverse = False
                elif 30 <= p <= 37:
                    fg = Colour("ansi", p - 30)
                elif 90 <= p <= 97:
                    fg = Colour("ansi", p - 90 + 8)
                elif 40 <= p <= 47:
                    bg = Colour("ansi", p - 40)
                elif 100 <= p <= 107:
                    bg = Colour("ansi", p - 100 + 8)
                elif p == 39:
                    fg = DEFAULT
                elif p == 49:
                    bg = DEFAULT
                elif p == 38:
                    fg, i = colour_from(params, i)
                elif p == 48:
                    bg, i = colour_from(params, i)
        row = row[:columns]
        row.extend(ScreenCell(" ", DEFAULT, DEFAULT) for _ in range(columns - len(row)))
        grid.append(row)
    while len(grid) < rows:
        grid.append([ScreenCell(" ", DEFAULT, DEFAULT) for _ in range(columns)])
    return grid
