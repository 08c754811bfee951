"""One run at a time on an installation: a second run of either program, while the
first holds the installation, stops at once with the fatal report "Permission denied"
and leaves the first to finish as if it had run alone. The lock goes with the process
that held it (a kill, the start of the next program) and is taken again by the next
run; where no lock can be had (a read-only installation) the programs run unlocked.

Every installation here is the harness's dos=True one (root C:\\ROOT\\ on DOS_DRIVE_C)
with both programs' files: a cuts file of three entries, the release of the upgrade
(upgrade_support) and parambas.dat with lumora "1", so that the cut-order program hands
over to a lumorax.exe stand-in (vintor.exe is one of the release's program files)."""

from __future__ import annotations

import os
import re
import signal
import subprocess

from cut_fixtures import CutOrderCase, cut, kMenuHelp, kReportPrompt
from harness import Installation, Pane, talvenor_bin
from safety_support import pane_pid, wait_killed
from upgrade_support import START, add_logging_interpreter, lay_out_upgrade

A = ("P-100", "ΠΡΟΦΙΛ Α", "R1", "ΛΕΥΚΟ")
B = ("P-200", "ΠΡΟΦΙΛ Β", "R2", "ΚΑΦΕ")
C = ("P-300", "ΠΡΟΦΙΛ Γ", "R3", "ΜΑΥΡΟ")
CUTS = [cut("a1", A), cut("b1", B), cut("a2", A), cut("c1", C)]
MODULES = {"talvenor": "TALVENOR", "ELVOR038": "ELVOR038"}


def report_line(message: str, program: str) -> str:
    """The fatal report line as it shows on the screen, its rows joined (a line longer
    than a row goes on at the start of the next)."""
    return (re.escape(message) + f" in line No line number in module {MODULES[program]}"
            r" at address [0-9A-F]{4}:[0-9A-F]{4}")

# A COMSPEC interpreter that holds the upgrade at its first command line, with the
# lock taken, until the test opens the gate; it then does the line as the logging
# interpreter of upgrade_support does.
GATE = """#!/bin/sh
: > {waiting}
while [ ! -e {gate} ]; do sleep 0.02; done
exec {interpreter} "$@"
"""


class InstallationLock(CutOrderCase):
    needs = ("talvenor", "ELVOR038")

    # ---- The installation and the runs ----------------------------------------------

    def both_programs_installation(self, parent: str | None = None) -> Installation:
        inst = self.make_installation(dos=True)
        lay_out_upgrade(inst)
        inst.write_parambas([["ekdosi", "3.7", "the installed release"],
                             ["diefth", "C:\\DOWN\\", "release archives"], ["lumora", "1", ""]])
        inst.write_cuts(CUTS, "five")
        inst.add_standin("lumorax.exe")
        inst.install_program(talvenor_bin(), "TALVENOR", inst.base)
        interpreter, _ = add_logging_interpreter(inst)
        with open(self.gate_script(inst), "w", encoding="utf-8") as f:
            f.write(GATE.format(waiting=self.waiting(inst), gate=self.gate(inst), interpreter=interpreter))
        os.chmod(self.gate_script(inst), 0o755)
        return inst

    @staticmethod
    def gate_script(inst: Installation) -> str:
        return os.path.join(inst.base, "gate.sh")

    @staticmethod
    def gate(inst: Installation) -> str:
        return os.path.join(inst.base, "gate.open")

    @staticmethod
    def waiting(inst: Installation) -> str:
        return os.path.join(inst.base, "gate.waiting")

    def start(self, inst: Installation, program: str, argv_prefix: tuple[str, ...] = ()) -> Pane:
        """`program` from the work folder: the cut-order program at 80x25 (from outside
        the root, which the upgrade rewrites), the upgrade at 80x30 with the gate as COMSPEC."""
        if program == "talvenor":
            return self.start_pane([*argv_prefix, os.path.join(inst.base, "TALVENOR")], inst.work, env=inst.env)
        return self.start_pane([*argv_prefix, os.path.join(inst.work, "ELVOR038")], inst.work,
                               env={**inst.env, "COMSPEC": self.gate_script(inst)}, rows=30, truecolor=True)

    def hold(self, inst: Installation, program: str, pane: Pane) -> None:
        """Waits until the run holds the installation and waits: the cut-order program on
        its selection screen, the upgrade at the gate."""
        if program == "talvenor":
            self.wait_selection(pane)
            return
        pane.wait_for(lambda _: os.path.exists(self.waiting(inst)))

    def finish(self, inst: Installation, program: str, pane: Pane) -> None:
        """Lets the run end as a single run would: the cut-order program moves the second
        entry's cuts to the front and hands over, the upgrade goes through the gate."""
        if program == "talvenor":
            pane.send("Down")
            self.wait_bar(pane, 5)
            pane.send("Enter")
        else:
            open(self.gate(inst), "w").close()
        self.assertEqual(pane.wait_exit(), 0, pane.dump())

    def assert_refused(self, program: str, pane: Pane) -> None:
        """The fatal report "Permission denied", the key prompt, exit code 255."""
        screen = pane.wait_for(kReportPrompt)
        self.assertRegex("".join(screen), report_line("Permission denied", program), pane.dump())
        if program == "ELVOR038":
            self.assertEqual(screen[1].rstrip(), START, pane.dump())
        pane.answer_prompt()
        self.assertEqual(pane.wait_exit(), 255, pane.dump())

    def files_of(self, inst: Installation) -> dict[str, bytes]:
        """Every file of the work folder, the root and the archives, by path, with the
        installation's own folder written as <base> (the stand-ins log their folder)."""
        files = {}
        for top in (inst.work, os.path.join(inst.base, "c")):
            for folder, _, names in os.walk(top):
                for name in names:
                    path = os.path.join(folder, name)
                    with open(path, "rb") as f:
                        data = f.read().replace(inst.base.encode(), b"<base>")
                    files[os.path.relpath(path, inst.base)] = data
        return files

    def single_run(self, program: str) -> dict[str, bytes]:
        """The files as one run of `program` alone leaves them."""
        inst = self.both_programs_installation()
        pane = self.start(inst, program)
        self.hold(inst, program, pane)
        self.finish(inst, program, pane)
        return self.files_of(inst)

    # ---- The tests -----------------------------------------------------------------

    def test_second_run_refused_first_finishes_as_alone(self):
        alone = {program: self.single_run(program) for program in MODULES}
        self.assertIn(os.path.join("c", "ROOT", "_tmp", "install.lck"), alone["talvenor"])
        for first, second in (("talvenor", "talvenor"), ("talvenor", "ELVOR038"),
                              ("ELVOR038", "talvenor"), ("ELVOR038", "ELVOR038")):
            with self.subTest(first=first, second=second):
                inst = self.both_programs_installation()
                first_pane = self.start(inst, first)
                self.hold(inst, first, first_pane)
                before = self.files_of(inst)
                self.assert_refused(second, self.start(inst, second))
                self.assertEqual(self.files_of(inst), before, "the refused run changed a file")
                self.finish(inst, first, first_pane)
                self.assertEqual(self.files_of(inst), alone[first])

    def test_lock_goes_with_its_process_and_is_taken_again(self):
        def killed(inst: Installation, pane: Pane) -> Pane:
            os.kill(pane_pid(pane), signal.SIGKILL)
            wait_killed(pane)
            pane = self.start(inst, "talvenor")
            self.wait_selection(pane)
            return pane

        def restarted(inst: Installation, pane: Pane) -> Pane:
            # "Επιστροφή" in the side menu starts root\talvenor.exe in this one's place;
            # the new run prepares its list anew (proter06.tmp emptied to show it).
            inst.install_talvenor()
            pane.send("Right")
            pane.wait_for(lambda screen: screen[24].startswith(kMenuHelp))
            with open(os.path.join(inst.tmp, "proter06.tmp"), "wb"):
                pass
            pane.send("Up", "Enter")
            pane.wait_for(lambda _: os.path.getsize(os.path.join(inst.tmp, "proter06.tmp")) > 0)
            self.wait_selection(pane)
            return pane

        for label, end_first in (("SIGKILL", killed), ("restart through talvenor.exe", restarted)):
            with self.subTest(label):
                inst = self.both_programs_installation()
                pane = self.start(inst, "talvenor")
                self.wait_selection(pane)
                holder = end_first(inst, pane)
                self.assert_refused("talvenor", self.start(inst, "talvenor"))
                self.assertFalse(holder.dead(), holder.dump())

    def test_read_only_installation_runs_unlocked(self):
        probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                'mount --bind -o ro "$0" "$0"', "/tmp"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest(f"no read-only bind mount here: {probe.stderr.decode(errors='replace').strip()}")
        # The root mounted read-only for the run alone, in a mount namespace of its own.
        read_only = ("unshare", "--mount", "--propagation", "private", "sh", "-c",
                     'mount --bind -o ro "$0" "$0" && exec "$@"')
        for program in MODULES:
            with self.subTest(program):
                inst = self.both_programs_installation()
                inst.write_cuts(b"")
                # The cutting program's stand-in notes its start outside the read-only root.
                started = os.path.join(inst.base, "tirva.started")
                inst.add_standin("tirva.exe", f": > {started}")
                open(self.gate(inst), "w").close()
                pane = self.start(inst, program, (*read_only, inst.root))
                if program == "talvenor":
                    # An empty cuts file: it reads the cuts file and hands over.
                    self.assertEqual(pane.wait_exit(), 0, pane.dump())
                    self.assertTrue(os.path.exists(started), pane.dump())
                else:
                    # It replaces what it can and stops where the parameter file is
                    # written, as it always has on a read-only installation.
                    screen = pane.wait_for(kReportPrompt)
                    self.assertRegex("".join(screen), report_line("Path/File access error", program),
                                     pane.dump())
                    pane.answer_prompt()
                    self.assertEqual(pane.wait_exit(), 255, pane.dump())
                self.assertFalse(os.path.exists(os.path.join(inst.tmp, "install.lck")))


if __name__ == "__main__":
    import unittest
    unittest.main()
