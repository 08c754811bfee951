"""Shared pieces of the data-safety tests: large installations and the driving of the
cut-order program to a rewrite of the cuts file."""

from __future__ import annotations

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

# The deletion prompt is opened by cutorder_case's helper; tests written before it moved
# there (some still on other branches) import it from here.
from cutorder_case import open_deletion_prompt  # noqa: F401
from cutorder_screen import kReportPrompt
from installations import Installation
from panes import Pane
from processes import GONE_WITHIN, wait_gone
from programs import WAIT_TIMEOUT

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "..", "bench", "gen_cuts.py")

SELECT_PROMPT = "Διάλεξε το προφίλ"


def generate_cuts(path: str, cuts: int, entries: int) -> dict:
    """A realistic cuts file of `cuts` cuts and `entries` entries in the working group;
    returns what the generator says of it (counts, the second and the last entry)."""
    info = path + ".json"
    subprocess.run([sys.executable, GENERATOR, str(cuts), str(entries), path, "--info", info],
                   check=True)
    with open(info, encoding="utf-8") as f:
        return json.load(f)


def installation_in(parent: str | None, **kwargs) -> Installation:
    """An Installation whose folders lie under `parent` (a mount point, say)."""
    saved = tempfile.tempdir
    tempfile.tempdir = parent
    try:
        return Installation(**kwargs)
    finally:
        tempfile.tempdir = saved


def data_file_bytes(inst: Installation, name: str) -> bytes | None:
    """The bytes of `name` in the data folder (found without regard to case), or None
    when it does not exist."""
    path = inst.find(inst.dat, name)
    if path is None:
        return None
    with open(path, "rb") as f:
        return f.read()


def wait_killed(pane: Pane, timeout: float = WAIT_TIMEOUT) -> None:
    """Waits until the pane's program has ended (after a SIGKILL tmux may not write its
    "Pane is dead" line, so only its flag is looked at)."""
    deadline = time.monotonic() + timeout
    while pane._display("#{pane_dead}") != "1":
        if time.monotonic() > deadline:
            raise AssertionError("the program outlived its SIGKILL")
        time.sleep(0.02)


def start_rearrangement(pane: Pane) -> None:
    """From the selection screen: the bar to the second entry, Enter."""
    pane.send("Down")
    pane.wait_for(lambda cells: cells[4][0].fg_vga == 13, cells=True)
    pane.send("Enter")


def free_bytes(folder: str) -> int:
    stats = os.statvfs(folder)
    return stats.f_bavail * stats.f_frsize


def leave_free(folder: str, filler: str, amount: int) -> None:
    """Grows (or shrinks) the file `filler` so that `amount` bytes stay free."""
    current = os.path.getsize(filler) if os.path.exists(filler) else 0
    target = max(0, current + free_bytes(folder) - amount)
    with open(filler, "ab") as f:
        f.truncate(target)
    # truncate() makes a hole; writing the bytes is what takes the space on tmpfs.
    with open(filler, "r+b") as f:
        f.seek(current)
        remaining = target - current
        block = b"\0" * (1 << 20)
        while remaining > 0:
            written = f.write(block[:min(len(block), remaining)])
            remaining -= written


def end_stopped_run(test: unittest.TestCase, pane: Pane, pid: int, number: int) -> None:
    """Sends signal `number` to the program `pid`, stopped with SIGSTOP, and lets it go
    on: a break (SIGINT) ends at its report and a key with exit status 0, a termination
    signal by the signal itself, at once."""
    os.kill(pid, number)
    os.kill(pid, signal.SIGCONT)
    if number == signal.SIGINT:
        pane.wait_for("*Break*", timeout=GONE_WITHIN)
        pane.wait_for(kReportPrompt)
        pane.answer_prompt()
        test.assertEqual(pane.wait_exit(), 0, pane.dump())
    else:
        test.assertTrue(wait_gone(pid), f"still running {GONE_WITHIN} s after signal {number}")
        test.assertEqual(pane.wait_exit(), 128 + number)
