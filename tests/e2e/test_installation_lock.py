"""One run at a time on an installation: a second run of either program, while the
first holds the installation, stops at once with the fatal report "Permission denied"
and leaves the first to finish as if it had run alone, whoever started either run (two
operators after an upgrade by root). The lock goes with the process that held it (a
kill, the start of the next program) and is taken again by the next run; where no lock
can be had (a read-only installation) the programs run unlocked. A lock file that cannot
be locked, or that goes from under a run, stops the run before it changes anything.
Links planted where the programs write (the temporary folder is every operator's) are
never followed.

Every installation here is the harness's dos=True one (root C:\\ROOT\\ on DOS_DRIVE_C)
with both programs' files: a cuts file of three entries, the release of the upgrade
(upgrade_support) and parambas.dat with lumora "1", so that the cut-order program hands
over to a lumorax.exe stand-in (vintor.exe is one of the release's program files)."""

from __future__ import annotations

import os
import re
import signal
import subprocess

from cutorder_case import CutOrderCase, open_deletion_prompt
from cutorder_files import cut
from cutorder_screen import kMenuHelp, kReportPrompt
from installations import Installation
from panes import Pane
from programs import talvenor_bin
from safety_support import wait_killed
from upgrade_support import START, add_logging_interpreter, lay_out_upgrade, old_bytes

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


# An operator: another user, with no passwd entry and no groups.
OPERATOR = 1001
AS_OPERATOR = ("setpriv", f"--reuid={OPERATOR}", f"--regid={OPERATOR}", "--clear-groups")


def stderr_into(path: str) -> tuple[str, ...]:
    """An argv prefix that sends the program's standard error to the file `path`."""
    return ("sh", "-c", 'exec "$@" 2>"$0"', path)


def open_to_operators(inst: Installation) -> None:
    """Every folder and file of the installation readable and writable by every user,
    as an installation that several operators share must be."""
    os.chmod(inst.base, 0o777)
    for folder, folders, names in os.walk(inst.base):
        for name in folders:
            os.chmod(os.path.join(folder, name), 0o777)
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path) and not name.endswith(".lck"):
                os.chmod(path, os.stat(path).st_mode | 0o666)


def without(files: dict[str, bytes], *parts: str) -> dict[str, bytes]:
    """The files but those whose paths hold one of `parts`."""
    return {name: data for name, data in files.items() if not any(part in name for part in parts)}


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

    def let_go(self, inst: Installation, program: str, pane: Pane) -> None:
        """Lets the held run go on as a single run would: the cut-order program moves the
        second entry's cuts to the front and hands over, the upgrade goes through the gate."""
        if program == "talvenor":
            pane.send("Down")
            self.wait_bar(pane, 5)
            pane.send("Enter")
        else:
            open(self.gate(inst), "w").close()

    def finish(self, inst: Installation, program: str, pane: Pane) -> None:
        """Lets the run go on and end as a single run would, with exit code 0."""
        self.let_go(inst, program, pane)
        self.assertEqual(pane.wait_exit(), 0, pane.dump())

    def assert_refused(self, program: str, pane: Pane, message: str = "Permission denied") -> None:
        """The fatal report (by default "Permission denied"), the key prompt, exit code 255."""
        screen = pane.wait_for(kReportPrompt)
        self.assertRegex("".join(screen), report_line(message, program), pane.dump())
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
                    if os.path.islink(path):
                        data = b"a link to " + os.readlink(path).encode()
                    elif not os.path.isfile(path):
                        data = b"not a regular file"  # a FIFO would hold the read up
                    else:
                        with open(path, "rb") as f:
                            data = f.read()
                    files[os.path.relpath(path, inst.base)] = data.replace(inst.base.encode(), b"<base>")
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
            os.kill(pane.pid(), signal.SIGKILL)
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

    # ---- Operators, after a run by root ---------------------------------------------

    def lock_file(self, inst: Installation) -> str:
        return os.path.join(inst.tmp, "install.lck")

    def refused_and_winner(self, panes: list[Pane]) -> tuple[Pane, Pane]:
        """Of two runs started at once: the one that shows the report, and the other."""
        def shows_report(pane: Pane) -> bool:
            return any(kReportPrompt in row for row in pane.screen())
        panes[0].wait_for(lambda _: shows_report(panes[0]) or shows_report(panes[1]))
        return (panes[0], panes[1]) if shows_report(panes[0]) else (panes[1], panes[0])

    def test_operators_exclude_each_other_after_a_root_run(self):
        alone = {program: self.single_run(program) for program in MODULES}
        cuts = os.path.join("c", "ROOT", "_dat", "alakopa.dat")
        # The lock file as this version makes it (0666), and as an earlier one left it:
        # root's, with the umask's mode, which an operator may open for reading only.
        for program in MODULES:
            for lock_mode in (None, 0o644):
                with self.subTest(program=program, lock_mode=f"{lock_mode or 0o666:o}"):
                    inst = self.both_programs_installation()
                    # The administrator looks at the list (its work files are root's
                    # now, with the umask's mode) and upgrades, as root.
                    inst.add_standin("morvissa.exe")
                    pane = self.start(inst, "talvenor")
                    self.wait_selection(pane)
                    pane.send("Escape")
                    self.assertEqual(pane.wait_exit(), 0, pane.dump())
                    self.assertEqual(os.stat(os.path.join(inst.tmp, "proter04.tmp")).st_uid, 0)
                    pane = self.start(inst, "ELVOR038")
                    self.hold(inst, "ELVOR038", pane)
                    self.finish(inst, "ELVOR038", pane)
                    self.assertEqual(os.stat(self.lock_file(inst)).st_uid, 0)
                    self.assertEqual(os.stat(self.lock_file(inst)).st_mode & 0o777, 0o666)
                    if lock_mode:
                        os.chmod(self.lock_file(inst), lock_mode)
                    if program == "ELVOR038":
                        # A new release for the operators' upgrades.
                        os.remove(self.gate(inst))
                        os.remove(self.waiting(inst))
                        lay_out_upgrade(inst)
                        inst.write_parambas([["ekdosi", "3.7", "the installed release"],
                                             ["diefth", "C:\\DOWN\\", "release archives"],
                                             ["lumora", "1", ""]])
                    open_to_operators(inst)
                    for name in os.listdir(inst.tmp):
                        if name.startswith("proter"):
                            os.chmod(os.path.join(inst.tmp, name), 0o644)

                    panes = [self.start(inst, program, AS_OPERATOR) for _ in range(2)]
                    refused, winner = self.refused_and_winner(panes)
                    self.hold(inst, program, winner)
                    self.assert_refused(program, refused)
                    self.finish(inst, program, winner)
                    if program == "talvenor":
                        self.assertEqual(self.files_of(inst)[cuts], alone["talvenor"][cuts])
                    else:
                        # Beside what root's look at the list left, and the stand-ins' log.
                        left_by_root = ("standins.log", "morvissa.exe", "proter0")
                        self.assertEqual(without(self.files_of(inst), *left_by_root),
                                         without(alone["ELVOR038"], *left_by_root))
                    self.assertEqual(os.stat(self.lock_file(inst)).st_mode & 0o777, lock_mode or 0o666)

    # ---- Lock files that cannot be locked -------------------------------------------

    def test_a_lock_file_that_cannot_be_locked_stops_the_run(self):
        def folder(path: str) -> None:
            os.mkdir(path)

        def fifo(path: str) -> None:
            os.mkfifo(path)

        def read_only(path: str) -> None:
            open(path, "w").close()
            os.chmod(path, 0o444)

        for program in MODULES:
            for make in (folder, fifo, read_only):
                with self.subTest(program=program, lock_file=make.__name__):
                    inst = self.both_programs_installation()
                    make(self.lock_file(inst))
                    before = self.files_of(inst)
                    errors = os.path.join(inst.base, "stderr.txt")
                    self.assert_refused(program, self.start(inst, program, stderr_into(errors)),
                                        "Path/File access error")
                    self.assertEqual(self.files_of(inst), before, "the refused run changed a file")
                    with open(errors, encoding="utf-8", errors="replace") as f:
                        self.assertIn(self.lock_file(inst), f.read())

    def test_a_lock_file_gone_from_under_the_run_stops_it_before_a_replacement(self):
        def removed(path: str) -> None:
            os.remove(path)

        def renamed(path: str) -> None:
            os.rename(path, path + ".old")

        def made_anew(path: str) -> None:
            os.remove(path)
            open(path, "w").close()

        for program in MODULES:
            for change in (removed, renamed, made_anew):
                with self.subTest(program=program, lock_file=change.__name__):
                    inst = self.both_programs_installation()
                    errors = os.path.join(inst.base, "stderr.txt")
                    pane = self.start(inst, program, stderr_into(errors))
                    self.hold(inst, program, pane)
                    before = self.files_of(inst)
                    change(self.lock_file(inst))
                    self.let_go(inst, program, pane)
                    self.assert_refused(program, pane)
                    after = self.files_of(inst)
                    data = os.path.join("c", "ROOT", "_dat")
                    for name in set(before) | set(after):
                        if name.startswith(data):
                            self.assertEqual(after.get(name), before.get(name), name)
                    if program == "ELVOR038":
                        # The first program's copy was under way; no program after it is replaced.
                        for name in ("vintor.exe", "talvenor.exe", "ostralin.exe"):
                            with open(os.path.join(inst.root, name), "rb") as f:
                                self.assertEqual(f.read(), old_bytes(name), name)
                    self.assertNotIn("lumorax.exe", inst.standins_started())
                    with open(errors, encoding="utf-8", errors="replace") as f:
                        self.assertIn(self.lock_file(inst), f.read())

    # ---- Links planted where the programs write ---------------------------------------

    KINDS = ("a link", "a link to nothing", "a second name")

    def plant(self, inst: Installation, plantings: dict[str, str]) -> dict[str, bytes]:
        """In _tmp, at each name of `plantings`: a link to a root-only file outside the
        installation, a link to nothing there, or a second name (a hard link) of such a
        file. Returns the files outside that must stay as they are, by path."""
        victims = os.path.join(inst.base, "victims")
        os.makedirs(victims, exist_ok=True)
        kept = {}
        for name, kind in plantings.items():
            victim = os.path.join(victims, name)
            with open(victim, "wb") as f:
                f.write(b"* * * * * root only\n")
            os.chmod(victim, 0o600)
            kept[victim] = b"* * * * * root only\n"
            place = os.path.join(inst.tmp, name)
            if kind == "a link":
                os.symlink(victim, place)
            elif kind == "a link to nothing":
                os.symlink(os.path.join(victims, "made-" + name), place)
            else:
                os.link(victim, place)
        return kept

    def assert_nothing_followed(self, inst: Installation, kept: dict[str, bytes]) -> None:
        for path, data in kept.items():
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data, path)
        victims = os.path.dirname(next(iter(kept)))
        self.assertEqual(sorted(os.listdir(victims)), sorted(os.path.basename(p) for p in kept),
                         "a file was made where a link points")
        for folder in (inst.dat, inst.tmp):
            for name in os.listdir(folder):
                self.assertFalse(os.path.islink(os.path.join(folder, name)), name)

    def test_links_planted_at_work_files_are_never_followed(self):
        alone = {program: self.single_run(program) for program in MODULES}
        cuts = os.path.join("c", "ROOT", "_dat", "alakopa.dat")
        parameters = os.path.join("c", "ROOT", "_dat", "parambas.dat")
        work_files = ("proter04.tmp", "proter05.tmp", "proter06.tmp", "anadiat1.tmp",
                      "anadiat2.tmp", "anadiat3.tmp")
        for shift in range(len(self.KINDS)):
            plantings = {name: self.KINDS[(n + shift) % 3] for n, name in enumerate(work_files)}
            with self.subTest("talvenor: list and rearrangement", first=plantings["proter04.tmp"]):
                inst = self.both_programs_installation()
                kept = self.plant(inst, plantings)
                pane = self.start(inst, "talvenor")
                self.hold(inst, "talvenor", pane)
                self.finish(inst, "talvenor", pane)
                self.assertEqual(self.files_of(inst)[cuts], alone["talvenor"][cuts])
                self.assert_nothing_followed(inst, kept)
        for kind in self.KINDS:
            with self.subTest("talvenor: deletion", planted=kind):
                inst = self.both_programs_installation()
                inst.install_talvenor()
                kept = self.plant(inst, {"alakopa.tmp": kind})
                pane = self.start(inst, "talvenor")
                self.wait_selection(pane)
                before = inst.read_cuts()
                open_deletion_prompt(pane)
                pane.send("+")
                # The restart shows the list of the reduced file.
                pane.wait_for(lambda _: len(inst.read_cuts()) < len(before))
                self.wait_selection(pane)
                self.assert_nothing_followed(inst, kept)
        # A link at the lock file goes, and the run locks a file of its own there.
        for program, result in (("talvenor", cuts), ("ELVOR038", parameters)):
            for kind in ("a link", "a link to nothing"):
                with self.subTest(f"{program}: the lock file", planted=kind):
                    inst = self.both_programs_installation()
                    kept = self.plant(inst, {"install.lck": kind})
                    pane = self.start(inst, program)
                    self.hold(inst, program, pane)
                    self.finish(inst, program, pane)
                    self.assertEqual(self.files_of(inst)[result], alone[program][result])
                    self.assertTrue(os.path.isfile(self.lock_file(inst)))
                    self.assert_nothing_followed(inst, kept)
        for kind in self.KINDS:
            with self.subTest("ELVOR038", planted=kind):
                inst = self.both_programs_installation()
                kept = self.plant(inst, {"parambas.tmp": kind})
                pane = self.start(inst, "ELVOR038")
                self.hold(inst, "ELVOR038", pane)
                self.finish(inst, "ELVOR038", pane)
                self.assertEqual(self.files_of(inst)[parameters], alone["ELVOR038"][parameters])
                self.assert_nothing_followed(inst, kept)

if __name__ == "__main__":
    import unittest
    unittest.main()
