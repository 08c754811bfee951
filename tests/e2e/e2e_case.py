"""The base class of every end-to-end test: it skips when a program it needs is not
built or tmux is missing, makes installations and panes that it cleans up after each
test, starts the cut-order program of an installation, and checks a fatal report."""

from __future__ import annotations

import os
import unittest
from typing import Sequence

from fatal_reports import fatal_report_pattern
from installations import Installation
from panes import Pane, have_tmux
from programs import elvor038_bin, talvenor_bin


class E2ETestCase(unittest.TestCase):
    """Skips when a program in `needs` ('talvenor', 'ELVOR038') is not built; panes skip
    when tmux is missing. Installations and panes made through the helpers are cleaned
    up after each test (KEEP_E2E=1 keeps the folders)."""

    needs: tuple[str, ...] = ("talvenor",)

    def setUp(self) -> None:
        super().setUp()
        for program in self.needs:
            path = talvenor_bin() if program == "talvenor" else elvor038_bin()
            variable = "TALVENOR_BIN" if program == "talvenor" else "ELVOR038_BIN"
            if not path or not os.path.isfile(path):
                self.skipTest(f"{program} is not built ({variable}={path or 'unset'})")

    def make_installation(self, **kwargs) -> Installation:
        inst = Installation(**kwargs)
        self.addCleanup(inst.cleanup)
        return inst

    def start_pane(self, argv: Sequence[str], cwd: str, **kwargs) -> Pane:
        if not have_tmux():
            self.skipTest("tmux is not installed")
        pane = Pane(argv, cwd, **kwargs)
        self.addCleanup(pane.kill)
        return pane

    def start_talvenor(self, inst: Installation, **kwargs) -> Pane:
        """root/talvenor.exe (installed first if missing) in a pane, from work/."""
        if not os.path.exists(inst.talvenor_path):
            inst.install_talvenor()
        env = dict(inst.env)
        env.update(kwargs.pop("env", {}))
        return self.start_pane([inst.talvenor_path], inst.work, env=env, **kwargs)

    def assertReport(self, data: bytes, message: str, module: str) -> None:
        """`data` is exactly one fatal report line."""
        self.assertRegex(data, b"\\A" + fatal_report_pattern(message, module) + b"\\Z")
