"""Fixtures of the cut-order program's end-to-end tests, on top of the shared harness.

  - what the program must leave behind, computed from the fixture cuts: the three list
    files (proter04/05/06.tmp), the rearranged and the reduced cuts file, byte for byte;
  - what a table row must show for an entry (cells cut to width, dot leaders);
  - CutOrderCase: an installation with the suite's stand-ins and the real program as
    root/talvenor.exe (so that a restart really starts it again), a pane of 80x25, the
    waits for the program's screens, and the bell count of a pane.

Cuts are the harness's: 33 CP737 fields, unnamed fields "<tag>.<n>" (field 1 is
"<tag>.1"), so a cut can be recognised wherever it ends up.
"""

from __future__ import annotations

import os
import re
import shlex
import time
from typing import Sequence

from harness import (GROUP, LIGHT_MAGENTA, MARK, WAIT_TIMEOUT, E2ETestCase, Installation, Pane,
                     cuts_bytes, entry_of, make_cut, record_bytes)

# ---- Texts of the screens -------------------------------------------------------------

kPrepareMessage = "Προετοιμάζω το αρχείο. Περίμενε λίγο..."
kEmptyMessage = "Το αρχείο κοπών είναι άδειο. Δεν μπορείς να συνεχίσεις."
kSelectMessage = "Διάλεξε το προφίλ που θέλεις να κόψεις πρώτο."
kRearrangeMessage = "Αναδιατάσσω το αρχείο. Περίμενε λίγο..."
kDeletePrompt = "Πάτησε {+} για τη διαγραφή όλων των κοπών του προφίλ."
kMenuHelp = "Βελάκια : Πάνω - Κάτω     Enter : Επιλογή     Esc : Επιστροφή"
kMenuEntries = ("Συνέχεια      ", "Διαγραφή      ", "Επιστροφή     ")
kMenuLabel = "══►: Μενού"
kProgress = "Πρόοδος:"
kReportPrompt = "Hit any key to return to system"

kDot = "·"  # CP737 byte 250: the dot leader of a marked entry
kCellWidths = (15, 27, 6, 14)
kBlankRow = " " * 15 + "│" + " " * 27 + "║" + " " * 6 + "│" + " " * 14
kTableWidth = 65


def padded(text: str, width: int = 80) -> str:
    return text.ljust(width)


def screen_report_pattern(message: str) -> str:
    """The fatal report line as it shows on the screen (one row of text)."""
    return (re.escape(message) + r" in line No line number in module TALVENOR"
            r" at address [0-9A-F]{4}:[0-9A-F]{4}")


# ---- Cuts and the files the program writes --------------------------------------------

def cut(tag: str, entry: Sequence[str | bytes], mark: str | bytes = "0",
        group: str | bytes = "1") -> list[bytes]:
    """A cut of `entry` (profile code, profile description, paint code, paint
    description), recognisable by `tag`."""
    code, description, paint, paint_description = entry
    return make_cut(code, description, paint, paint_description, mark=mark, group=group, tag=tag)


def tag_of(fields: Sequence[bytes]) -> str:
    return fields[0].decode("cp737").rsplit(".", 1)[0]


def numbered_entries(count: int, prefix: str = "P") -> list[tuple[str, str, str, str]]:
    """`count` distinct entries whose codes show their place: P01, P02, ..."""
    return [(f"{prefix}{n:02d}", f"Προφίλ {n}", f"B{n:02d}", f"Βαφή {n}")
            for n in range(1, count + 1)]


def working_group(cuts):
    key = cuts[0][GROUP - 1]
    return [c for c in cuts if c[GROUP - 1] == key]


def distinct_entries(cuts):
    """The working group's entries, in the order of their first occurrence."""
    seen = []
    for c in working_group(cuts):
        if entry_of(c) not in seen:
            seen.append(entry_of(c))
    return seen


def rearranged(cuts, position: int):
    """(moved, remaining) for the entry at `position` of the profile list."""
    chosen = distinct_entries(cuts)[position - 1]
    key = cuts[0][GROUP - 1]
    hit = [c[GROUP - 1] == key and entry_of(c) == chosen for c in cuts]
    return [c for c, h in zip(cuts, hit) if h], [c for c, h in zip(cuts, hit) if not h]


def five_line_bytes(cuts) -> bytes:
    """Cuts as the program writes them into anadiat1/2.tmp and after a deletion."""
    return cuts_bytes(cuts, "five")


def one_field_per_line_bytes(cuts) -> bytes:
    """Cuts as the program writes the cuts file after a rearrangement."""
    return cuts_bytes(cuts, "one")


def group_cuts_file(cuts) -> bytes:
    """proter04.tmp: entry and mark value of every cut of the working group."""
    return b"".join(record_bytes([*entry_of(c), c[MARK - 1]]) for c in working_group(cuts))


def profile_list(cuts, flags: Sequence[str]) -> bytes:
    """proter06.tmp: the distinct entries with the marked flags given (one per entry)."""
    entries = distinct_entries(cuts)
    assert len(entries) == len(flags), f"{len(entries)} entries, {len(flags)} flags"
    return b"".join(record_bytes([*e, f]) for e, f in zip(entries, flags))


def row_text(entry: Sequence[str | bytes], marked: bool = False) -> str:
    """Columns 1 to 65 of the table row that shows `entry`: each text cut to its cell,
    the rest of the cell dots (marked) or blanks."""
    filler = kDot if marked else " "
    cells = []
    for text, width in zip(entry, kCellWidths):
        data = text if isinstance(text, bytes) else text.encode("cp737")
        cells.append(data[:width].decode("cp737").ljust(width, filler))
    return cells[0] + "│" + cells[1] + "║" + cells[2] + "│" + cells[3]


def table_rows(entries, marked: Sequence[bool] | None = None) -> list[str]:
    """The 20 list rows (4 to 23) showing `entries` from row 4, blank rows after them."""
    marked = marked or [False] * len(entries)
    rows = [row_text(e, m) for e, m in zip(entries, marked)]
    return rows + [kBlankRow] * (20 - len(rows))


# ---- The test case -----------------------------------------------------------------------


class CutOrderCase(E2ETestCase):
    """Installs the cuts, parambas.dat (lumora "0" unless told otherwise), the stand-ins
    of the suite and the real program, and runs it in an 80x25 pane."""

    def make_cut_installation(self, cuts=None, cuts_data: bytes | None = None,
                              layout: str = "line", parambas=None) -> Installation:
        inst = self.make_installation()
        inst.add_suite_standins()
        inst.install_talvenor()
        if cuts_data is not None:
            inst.write_cuts(cuts_data)
        elif cuts is not None:
            inst.write_cuts(cuts, layout)
        inst.write_parambas(parambas if parambas is not None else [["lumora", "0", "μεταφορά"]])
        return inst

    def start(self, inst: Installation) -> Pane:
        return self.start_talvenor(inst)

    def start_selection(self, inst: Installation) -> Pane:
        """Starts the program and waits for the selection screen with its bar."""
        pane = self.start(inst)
        self.wait_selection(pane)
        return pane

    def wait_selection(self, pane: Pane, bar_row: int = 4, timeout: float = WAIT_TIMEOUT):
        """The selection screen: its message on row 25 and the bar on `bar_row`."""
        return pane.wait_for(
            lambda cells: text_of(cells[24]).startswith(kSelectMessage)
            and bar_rows(cells) == [bar_row], timeout=timeout, cells=True)

    def wait_bar(self, pane: Pane, row: int, timeout: float = WAIT_TIMEOUT):
        """Waits until the bar stands on `row` of the table and on no other row."""
        return pane.wait_for(lambda cells: bar_rows(cells) == [row], timeout=timeout, cells=True)

    def wait_standin(self, inst: Installation, name: str, timeout: float = WAIT_TIMEOUT) -> None:
        deadline = time.monotonic() + timeout
        while name not in inst.standins_started():
            if time.monotonic() > deadline:
                self.fail(f"{name} was not started; started: {inst.standins_started()}")
            time.sleep(0.05)

    def read_tmp(self, inst: Installation, name: str) -> bytes | None:
        path = inst.find(inst.tmp, name)
        if path is None:
            return None
        with open(path, "rb") as f:
            return f.read()

    def write_tmp(self, inst: Installation, name: str, data: bytes) -> None:
        with open(os.path.join(inst.tmp, name), "wb") as f:
            f.write(data)


# ---- Reading the screen ---------------------------------------------------------------


def text_of(cells_row) -> str:
    return "".join(c.char for c in cells_row)


def row_colours(cells_row, first: int = 1, last: int = kTableWidth) -> set:
    """The foreground palette indices of the characters (not the blanks) shown in
    columns first..last of a row; a blank shows no colour."""
    return {c.fg_vga for c in cells_row[first - 1:last] if c.char != " "}


def bar_rows(cells) -> list[int]:
    """The table rows (4 to 23) whose 65 columns show light magenta throughout."""
    return [r for r in range(4, 24) if row_colours(cells[r - 1]) == {LIGHT_MAGENTA}]


def table(screen) -> list[str]:
    """Columns 1 to 65 of the 20 list rows of screen text rows."""
    return [row[:kTableWidth] for row in screen[3:23]]


def side_panel(cells, row: int) -> str:
    return text_of(cells[row - 1])[66:80]


# ---- The bell -------------------------------------------------------------------------


class BellCounter:
    """Counts the bells a pane's program sends, from the moment it is made: tmux copies
    everything the program writes to the terminal into a file (pipe-pane), and every BEL
    byte outside an OSC string is one bell."""

    _osc = re.compile(rb"\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)")

    def __init__(self, pane: Pane, path: str):
        self.pane, self.path = pane, path
        open(path, "wb").close()
        pane._tmux("pipe-pane", "-O", "-t", "e2e", "cat >> " + shlex.quote(path))

    def count(self) -> int:
        with open(self.path, "rb") as f:
            return self._osc.sub(b"", f.read()).count(b"\x07")

    def wait_for(self, count: int, timeout: float = WAIT_TIMEOUT) -> int:
        deadline = time.monotonic() + timeout
        while self.count() < count and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.count()

