"""The base class of the cut-order program's end-to-end tests, and the key sequences
that several tests drive it through.

CutOrderCase lays out an installation with the cuts, parambas.dat, the stand-ins of the
suite and the real program as root/talvenor.exe (so that a restart really starts it
again), runs it in an 80x25 pane and waits for its screens.
"""

from __future__ import annotations

import os
import time

from cutorder_screen import bar_rows, kDeletePrompt, kMenuHelp, kSelectMessage, row_colours, text_of
from e2e_case import E2ETestCase
from installations import Installation
from panes import Pane
from programs import WAIT_TIMEOUT
from screen_cells import LIGHT_MAGENTA

# parambas.dat unless a test gives its own: lumora "0", so a choice hands over to
# vintor.exe.
kDefaultParambas = [["lumora", "0", "μεταφορά"]]


def open_deletion_prompt(pane: Pane):
    """From the selection screen, with the bar on the entry: the side menu, its bar down
    to "Διαγραφή", Enter; returns the cells once the prompt for "+" stands on row 25."""
    pane.send("Right")
    pane.wait_for(lambda screen: screen[24].startswith(kMenuHelp))
    pane.send("Down")
    pane.wait_for(lambda cells: row_colours(cells[6], 67, 80) == {LIGHT_MAGENTA}, cells=True)
    pane.send("Enter")
    return pane.wait_for(lambda cells: text_of(cells[24]).startswith(kDeletePrompt), cells=True)


class CutOrderCase(E2ETestCase):
    """Installs the cuts, parambas.dat (kDefaultParambas unless told otherwise), the
    stand-ins of the suite and the real program, and runs it in an 80x25 pane."""

    def make_cut_installation(self, cuts=None, cuts_data: bytes | None = None,
                              layout: str = "line", parambas=None, **installation) -> Installation:
        """`cuts` (or raw bytes, in `cuts` or `cuts_data`) written in `layout`;
        `installation` goes to Installation (dos=True, capitals=True, ...)."""
        inst = self.make_installation(**installation)
        inst.add_suite_standins()
        inst.install_talvenor()
        if cuts_data is not None:
            inst.write_cuts(cuts_data)
        elif cuts is not None:
            inst.write_cuts(cuts, layout)
        inst.write_parambas(parambas if parambas is not None else kDefaultParambas)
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
