"""Every step of both fades as a real terminal gets it: the upgrade's whole output is
piped out of tmux from its first byte, and the background colours it sends, in order,
are the fades. In 24-bit colour each of the 64 steps is its exact colour; in 256 and
in 16 colours each colour shown lies on the way from black to the rose (its hue, no
grey) and none is farther from the fade's end than the one before."""

from __future__ import annotations

import os
import shlex

from screen_cells import DEFAULT, SGR_OR_ESCAPE, Colour, colour_from

from test_upgrade import UpgradeCase
from upgrade_support import lay_out_upgrade

# The 6-bit steps: i = 1, 3, ..., 63 up, 62, 60, ..., 0 down; green and blue 3i/5.
FADE_IN = [(i, 3 * i // 5, 3 * i // 5) for i in range(1, 64, 2)]
FADE_OUT = [(j, 3 * j // 5, 3 * j // 5) for j in range(62, -1, -2)]
BLACK = (0, 0, 0)


def eight_bits(v: int) -> int:
    return (v << 2) | (v >> 4)


ROSE = tuple(eight_bits(v) for v in (63, 37, 37))
CUBE = (0, 95, 135, 175, 215, 255)


def palette_rgb(index: int) -> tuple[int, int, int]:
    if index >= 232:
        return (8 + 10 * (index - 232),) * 3
    cube = index - 16
    return CUBE[cube // 36], CUBE[cube // 6 % 6], CUBE[cube % 6]


# The 16 colours by their ANSI number (the order of SGR 40-47 and 100-107).
ANSI_RGB = ((0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 85, 0), (0, 0, 170), (170, 0, 170),
            (0, 170, 170), (170, 170, 170), (85, 85, 85), (255, 85, 85), (85, 255, 85),
            (255, 255, 85), (85, 85, 255), (255, 85, 255), (85, 255, 255), (255, 255, 255))

# On the way from black to the rose (255, 150, 150): red above green, green equal to
# blue, none brighter than the rose's; or black.
WAY_OF_16 = {Colour("ansi", 0), Colour("ansi", 1), Colour("ansi", 9)}
WAY_OF_256 = {Colour("index", 16)} | {
    Colour("index", 16 + 36 * r + 6 * g + g) for r in range(6) for g in range(6)
    if CUBE[r] > CUBE[g] and CUBE[g] <= ROSE[1]}


def rgb_of(colour: Colour) -> tuple[int, int, int]:
    if colour.kind == "rgb":
        return colour.value
    if colour.kind == "index":
        return palette_rgb(colour.value)
    return ANSI_RGB[colour.value]


def distance(a, b) -> int:
    return sum((x - y) ** 2 for x, y in zip(a, b))


def backgrounds(output: bytes) -> list[Colour]:
    """The background colours that `output` sets, in order, each change once (the
    terminal's default left out)."""
    shown: list[Colour] = []
    for match in SGR_OR_ESCAPE.finditer(output.decode("utf-8", errors="replace")):
        if match.group(2) != "m":
            continue
        raw = match.group(1).replace(":", ";")
        params = [int(p) if p else 0 for p in raw.split(";")] if raw else [0]
        i, background = 0, None
        while i < len(params):
            p = params[i]
            i += 1
            if p in (0, 49):
                background = DEFAULT
            elif 40 <= p <= 47:
                background = Colour("ansi", p - 40)
            elif 100 <= p <= 107:
                background = Colour("ansi", p - 100 + 8)
            elif p == 38:
                _, i = colour_from(params, i)
            elif p == 48:
                background, i = colour_from(params, i)
        if background is not None and background != DEFAULT and (not shown or shown[-1] != background):
            shown.append(background)
    return shown


class EveryStepOfTheFades(UpgradeCase):

    def run_whole_upgrade(self, term: str, truecolor: bool) -> list[Colour]:
        """A whole upgrade in tmux, its output piped from before its first byte."""
        inst = self.upgrade_installation()
        output = os.path.join(inst.base, "pane-output")
        go = os.path.join(inst.base, "go")
        open(output, "wb").close()
        # The program starts only once the pipe is there, so no step is missed.
        script = f"while [ ! -e {shlex.quote(go)} ]; do sleep 0.02; done; exec ./ELVOR038"
        pane = self.start_pane(["sh", "-c", script], inst.work, env=inst.env, rows=30, columns=80,
                               term=term, truecolor=truecolor)
        pane._tmux("pipe-pane", "-O", "-t", "e2e", "cat >> " + shlex.quote(output))
        open(go, "wb").close()
        self.finish(pane)
        self.assertEqual(inst.standins_started(), ["dulmenir.exe"])
        pane.kill()  # ends the pipe's cat, so that the file holds everything
        with open(output, "rb") as f:
            return backgrounds(f.read())

    def test_truecolor_shows_every_step_exactly(self):
        shown = [c.value for c in self.run_whole_upgrade("xterm-256color", True)]
        if shown and shown[0] == BLACK:
            shown = shown[1:]  # the graphics screen cleared black before the fade
        expected = [tuple(eight_bits(v) for v in step) for step in FADE_IN + FADE_OUT]
        self.assertEqual(shown, expected)
        self.assertEqual(expected[31], (255, 150, 150))

    def test_fewer_colours_go_one_way_through_the_roses_hue(self):
        for term, way, rose in (("xterm-256color", WAY_OF_256, Colour("index", 210)),
                                ("screen", WAY_OF_16, Colour("ansi", 9))):
            with self.subTest(term):
                shown = self.run_whole_upgrade(term, False)
                self.assertTrue(set(shown) <= way, shown)
                # Up to the rose, ever nearer it; then down, ever nearer black.
                self.assertEqual(shown.count(rose), 1, shown)
                peak = shown.index(rose)
                up, down = shown[:peak + 1], shown[peak:]
                self.assertEqual(rgb_of(shown[0]), BLACK, shown)
                self.assertEqual(rgb_of(shown[-1]), BLACK, shown)
                for before, after in zip(up, up[1:]):
                    self.assertLess(distance(rgb_of(after), ROSE), distance(rgb_of(before), ROSE), shown)
                for before, after in zip(down, down[1:]):
                    self.assertLess(distance(rgb_of(after), BLACK), distance(rgb_of(before), BLACK), shown)
