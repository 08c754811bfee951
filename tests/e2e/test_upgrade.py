"""The upgrade program end to end: a whole upgrade in an 80x30 terminal, through the
built-in interpreter and through a COMSPEC interpreter that logs its lines; releases
that lack files; the failures that end in the report; and the run without a terminal."""

from __future__ import annotations

import os
import re
import shutil
import signal
import subprocess
import time

from e2e_case import E2ETestCase
from fatal_reports import fatal_report_pattern
from installations import Installation
from programs import WAIT_TIMEOUT
from screen_cells import BLACK, LIGHT_RED, VGA_TO_ANSI, WHITE, Colour
from upgrade_support import (ARCHIVES, ARCHIVES_LEFT, END, KEPT, NOT_RECORDED, PROGRAMS, START,
                             add_logging_interpreter, archives_folder, interpreter_log,
                             lay_out_upgrade, old_bytes, release_bytes, replacement_lines)

kPrompt = "Hit any key to return to system"
ALL_FILES = tuple(p + e for p in PROGRAMS for e in (".exe", ".obj"))


def bg_rgb(cell) -> tuple[int, int, int] | None:
    """The background of a cell as 24-bit colour, None for the terminal's default."""
    if cell.bg.kind == "rgb":
        return cell.bg.value
    if cell.bg.kind == "default":
        return None
    return (-1, -1, -1)


class UpgradeCase(E2ETestCase):
    needs = ("ELVOR038",)

    def upgrade_installation(self, **layout) -> Installation:
        inst = self.make_installation(dos=True)
        lay_out_upgrade(inst, **layout)
        return inst

    def start_upgrade(self, inst: Installation, env: dict[str, str] | None = None, **terminal):
        """In an 80x30 pane; 24-bit colour unless `terminal` (Pane's term, truecolor) says."""
        terminal.setdefault("truecolor", True)
        return self.start_pane([os.path.join(inst.work, "ELVOR038")], inst.work,
                               env={**inst.env, **(env or {})}, rows=30, columns=80, **terminal)

    def finish(self, pane, report: str | None = None) -> list[str]:
        """Waits for the end: the program ends by starting dulmenir.exe (whose stand-in
        exits 0), or with the report, whose key prompt gets a key. Gives the last screen."""
        if report is not None:
            pane.wait_for(kPrompt)
            screen = pane.screen()
            pane.answer_prompt()
            self.assertEqual(pane.wait_exit(), 255, pane.dump())
            return screen
        self.assertEqual(pane.wait_exit(), 0, pane.dump())
        return pane.screen()

    def root_file(self, inst: Installation, name: str) -> bytes | None:
        path = inst.find(inst.root, name)
        if path is None:
            return None
        with open(path, "rb") as f:
            return f.read()

    def assert_replaced(self, inst: Installation, replaced: tuple[str, ...]) -> None:
        for name in ALL_FILES:
            want = release_bytes(name) if name in replaced else old_bytes(name)
            self.assertEqual(self.root_file(inst, name), want, name)
        left = sorted(n for n in os.listdir(inst.tmp) if n.lower() in ALL_FILES)
        self.assertEqual(left, [], "the release leaves no program file in _tmp")

    def assert_parameters(self, inst: Installation, release: str, diefth: bool = True) -> None:
        with open(inst.parambas_path, "rb") as f:
            data = f.read()
        want = b'"ekdosi","' + release.encode("cp737") + b'","the installed release"\r\n'
        if diefth:
            want += b'"diefth","C:\\DOWN\\","release archives"\r\n'
        want += b'"lumora","0",""\r\n'
        self.assertEqual(data, want)
        self.assertFalse(os.path.exists(os.path.join(inst.tmp, "parambas.tmp")))
        self.assertTrue(os.path.exists(os.path.join(inst.tmp, "elvorthm.tmp")))

    def assert_archives(self, inst: Installation, left: tuple[str, ...] = ARCHIVES_LEFT) -> None:
        self.assertEqual(sorted(os.listdir(archives_folder(inst))), sorted(left))

    def assert_own_files_deleted(self, inst: Installation) -> None:
        self.assertEqual(sorted(os.listdir(inst.work)), ["path.dat"])

    def assert_messages(self, screen: list[str]) -> None:
        self.assertEqual(screen[0].strip(), "", "\n".join(screen))
        self.assertEqual(screen[1].rstrip(), START, "\n".join(screen))
        ends = [i for i, row in enumerate(screen) if row.rstrip() == END]
        self.assertEqual(len(ends), 1, "\n".join(screen))
        self.assertEqual(screen[ends[0] - 1].strip(), "", "an empty line before the end message")


class WholeUpgrade(UpgradeCase):

    def test_built_in_interpreter(self):
        inst = self.upgrade_installation()
        pane = self.start_upgrade(inst)
        screen = self.finish(pane)
        self.assert_messages(screen)
        self.assertFalse(any(KEPT in row for row in screen), "\n".join(screen))
        self.assert_replaced(inst, ALL_FILES)
        self.assert_parameters(inst, "3.8")
        self.assert_archives(inst)
        self.assert_own_files_deleted(inst)
        self.assertEqual([(r.name, r.cwd) for r in inst.standin_log()], [("dulmenir.exe", inst.work)])
        # The fade-out has left the background black.
        cells = pane.cells()
        self.assertIn(bg_rgb(cells[0][0]), (None, (0, 0, 0)))

    def test_command_interpreter_of_comspec(self):
        inst = self.upgrade_installation()
        interpreter, log = add_logging_interpreter(inst)
        pane = self.start_upgrade(inst, env={"COMSPEC": interpreter})
        screen = self.finish(pane)
        lines = replacement_lines() + ["del C:\\DOWN\\???.zip", "del elvor*.*"]
        self.assertEqual(interpreter_log(log), [["/C", line] for line in lines])
        self.assert_messages(screen)
        self.assertTrue(any("1 file(s) copied" in row for row in screen), "\n".join(screen))
        self.assert_replaced(inst, ALL_FILES)
        self.assert_parameters(inst, "3.8")
        self.assert_archives(inst)
        self.assert_own_files_deleted(inst)
        self.assertEqual(inst.standins_started(), ["dulmenir.exe"])

    def test_fades_in_before_the_start_message_and_out_after_the_end_message(self):
        inst = self.upgrade_installation()
        pane = self.start_upgrade(inst)
        samples = []  # (what the screen shows, the background of row 1, column 1)
        deadline = time.monotonic() + WAIT_TIMEOUT
        while not pane.dead() and time.monotonic() < deadline:
            cells = pane.cells()
            shown = "\n".join("".join(c.char for c in row).rstrip() for row in cells).strip()
            samples.append((shown, bg_rgb(cells[0][0])))
            time.sleep(0.02)
        self.assertEqual(pane.wait_exit(), 0)

        def rose(rgb):  # red above green and blue, green equal to blue
            return rgb is not None and rgb[0] > rgb[1] and rgb[1] == rgb[2]

        before_start = [rgb for shown, rgb in samples if not shown]
        after_end = [rgb for shown, rgb in samples if END in shown]
        between = [rgb for shown, rgb in samples if START in shown and END not in shown]
        self.assertTrue(any(rose(rgb) for rgb in before_start),
                        f"the background turns rose while the screen is empty: {samples}")
        self.assertTrue(any(rose(rgb) for rgb in after_end),
                        f"the background fades after the end message: {samples}")
        reds_in = [rgb[0] for rgb in before_start if rose(rgb)]
        self.assertEqual(reds_in, sorted(reds_in), "the fade-in only brightens")
        reds_out = [rgb[0] for rgb in after_end if rgb and rgb[0] > 0]
        self.assertEqual(reds_out, sorted(reds_out, reverse=True), "the fade-out only darkens")
        for rgb in between:
            # The start message comes once the fade-in has reached (63, 37, 37).
            self.assertTrue(rose(rgb) and rgb[0] >= 250, f"{rgb} between the messages")


class PartialRelease(UpgradeCase):

    def test_a_release_without_some_programs(self):
        # No vintor at all, talvenor without its object file.
        release = ("varn01.exe", "varn01.obj", "talvenor.exe", "ostralin.exe", "ostralin.obj")
        inst = self.upgrade_installation(release=release)
        pane = self.start_upgrade(inst)
        screen = self.finish(pane)
        self.assert_messages(screen)
        self.assert_replaced(inst, release)
        self.assert_parameters(inst, "3.8")
        self.assert_archives(inst)
        self.assertEqual(inst.standins_started(), ["dulmenir.exe"])
        self.assertTrue(any("File not found" in row for row in screen), "\n".join(screen))

    def assert_not_recorded(self, inst: Installation, screen: list[str], parameters: bytes) -> None:
        """A release that was not installed whole: the report, the release unrecorded, the
        archives and the upgrade program kept for the next attempt, no hand-over."""
        shown = "\n".join(screen)
        self.assertIn(NOT_RECORDED, shown)
        self.assertRegex(shown, "Path/File access error in line No line number in module ELVOR038")
        self.assertFalse(any(END in row for row in screen), shown)
        with open(inst.parambas_path, "rb") as f:
            self.assertEqual(f.read(), parameters)
        self.assertFalse(os.path.exists(os.path.join(inst.tmp, "parambas.tmp")))
        self.assert_archives(inst, ARCHIVES)
        self.assertEqual(sorted(os.listdir(inst.work)), ["ELVOR038", "elvor038.log", "path.dat"])
        self.assertEqual(inst.standins_started(), [])

    def test_a_copy_that_fails_keeps_the_release_file_and_records_nothing(self):
        # A folder in the root where talvenor.exe should go: the copy cannot replace it.
        inst = self.upgrade_installation()
        os.remove(os.path.join(inst.root, "talvenor.exe"))
        os.mkdir(os.path.join(inst.root, "talvenor.exe"))
        with open(inst.parambas_path, "rb") as f:
            parameters = f.read()
        pane = self.start_upgrade(inst)
        screen = self.finish(pane, report="Path/File access error")
        self.assertTrue(any(row.rstrip() == " talvenor.exe" + KEPT for row in screen), "\n".join(screen))
        with open(os.path.join(inst.tmp, "talvenor.exe"), "rb") as f:
            self.assertEqual(f.read(), release_bytes("talvenor.exe"))
        left = sorted(n for n in os.listdir(inst.tmp) if n.lower() in ALL_FILES)
        self.assertEqual(left, ["talvenor.exe"])
        self.assert_not_recorded(inst, screen, parameters)

    def test_a_release_file_linked_out_of_the_installation_is_refused(self):
        # Planted by whoever may write _tmp: an upgrade run as root must not bring a file
        # from elsewhere into the root with a program's permissions.
        inst = self.upgrade_installation()
        release = os.path.join(inst.tmp, "vintor.exe")
        os.remove(release)
        os.symlink("/etc/passwd", release)
        with open("/etc/passwd", "rb") as f:
            passwd = f.read()
        passwd_stat = os.stat("/etc/passwd")
        with open(inst.parambas_path, "rb") as f:
            parameters = f.read()
        screen = self.finish(self.start_upgrade(inst), report="Path/File access error")
        shown = "\n".join(screen)
        self.assertEqual([row.strip() for row in screen if "Access denied" in row], ["Access denied"], shown)
        self.assertEqual([row.rstrip() for row in screen if KEPT in row], [" vintor.exe" + KEPT], shown)
        self.assertEqual(self.root_file(inst, "vintor.exe"), old_bytes("vintor.exe"))
        self.assertEqual(os.readlink(release), "/etc/passwd", "the link stays in _tmp")
        with open("/etc/passwd", "rb") as f:
            self.assertEqual(f.read(), passwd)
        after = os.stat("/etc/passwd")
        self.assertEqual((after.st_mode, after.st_uid, after.st_gid, after.st_mtime_ns),
                         (passwd_stat.st_mode, passwd_stat.st_uid, passwd_stat.st_gid, passwd_stat.st_mtime_ns))
        self.assertEqual(self.root_file(inst, "varn01.exe"), release_bytes("varn01.exe"))
        self.assert_not_recorded(inst, screen, parameters)


class OperatorsProgram(UpgradeCase):
    """The administrator upgrades, as root, an installation whose programs belong to the
    operator (uid 1001) and only the operator's group may start (0750): the replaced
    program keeps its owner, group and bits, so the operator can still start it."""

    def test_a_root_upgrade_keeps_the_operators_program_startable(self):
        if os.geteuid() != 0:
            self.skipTest("the upgrade must run as root")
        if shutil.which("setpriv") is None:
            self.skipTest("setpriv is not installed")
        inst = self.upgrade_installation()
        for folder in (inst.base, os.path.dirname(inst.root), inst.root):
            os.chmod(folder, 0o755)  # the operator reaches the root
        program = os.path.join(inst.root, "talvenor.exe")
        with open(os.path.join(inst.tmp, "talvenor.exe"), "w", encoding="ascii") as f:
            f.write('#!/bin/sh\necho "release 3.8 started by $(id -u)"\n')
        os.chmod(os.path.join(inst.tmp, "talvenor.exe"), 0o644)  # unpacked without execute bits
        os.chown(program, 1001, 1001)
        os.chmod(program, 0o750)
        os.remove(os.path.join(inst.root, "varn01.exe"))  # a program new to the root

        self.finish(self.start_upgrade(inst))
        self.assert_parameters(inst, "3.8")
        info = os.stat(program)
        self.assertEqual((info.st_uid, info.st_gid, info.st_mode & 0o7777), (1001, 1001, 0o750))
        started = subprocess.run(["setpriv", "--reuid=1001", "--regid=1001", "--clear-groups", program],
                                 cwd=inst.base, capture_output=True, timeout=WAIT_TIMEOUT)
        self.assertEqual(started.returncode, 0, started.stderr)
        self.assertEqual(started.stdout, b"release 3.8 started by 1001\n")
        # A program new to the root is root's, with the release's bits.
        new = os.stat(os.path.join(inst.root, "varn01.exe"))
        self.assertEqual((new.st_uid, new.st_mode & 0o7777), (0, 0o644))


class LeftoverCopies(UpgradeCase):
    """A copy killed outright (SIGKILL) leaves its hidden temporary beside the target; the
    next upgrade, once it holds the lock, removes such files from the root, the folder it
    copies into, and nothing else."""

    def test_the_next_upgrade_removes_what_a_killed_copy_left(self):
        inst = self.upgrade_installation()
        left = {".copy-AbC123": True, ".copy-q7Z0xk": True, ".copy-x": False, "notes.copy-AbC123": False,
                ".copy-AbC1234": False}
        for name in left:
            with open(os.path.join(inst.root, name), "wb") as f:
                f.write(b"half a program")
        os.mkdir(os.path.join(inst.root, ".copy-Folder"))
        self.finish(self.start_upgrade(inst))
        self.assert_replaced(inst, ALL_FILES)
        for name, removed in left.items():
            self.assertEqual(os.path.exists(os.path.join(inst.root, name)), not removed, name)
        self.assertTrue(os.path.isdir(os.path.join(inst.root, ".copy-Folder")))
        hidden = sorted(n for n in os.listdir(inst.root) if n.startswith(".copy-"))
        self.assertEqual(hidden, [".copy-AbC1234", ".copy-Folder", ".copy-x"])


class GreekRootAndModes(UpgradeCase):
    """A root made by today's tools from DOS media: C:\\ΕΡΓΑ\\ in path.dat (code page 737),
    a UTF-8 folder name on the host. The root's programs keep their own permissions; a
    read-only one is refused, its release file stays in _tmp, and the release is not
    recorded."""

    def test_an_upgrade_into_a_greek_root(self):
        inst = self.make_installation(dos=True)
        greek = os.path.join(os.path.dirname(inst.root), "ΕΡΓΑ")
        os.rename(inst.root, greek)
        inst.root = greek
        inst.root_text = "C:\\ΕΡΓΑ\\"
        inst.write_path_dat()
        lay_out_upgrade(inst)
        for name in ALL_FILES:
            os.chmod(os.path.join(inst.tmp, name), 0o644)  # unpacked without execute bits
        os.chmod(os.path.join(inst.root, "talvenor.exe"), 0o755)
        os.chmod(os.path.join(inst.root, "vintor.exe"), 0o444)  # read-only, root or not
        os.remove(os.path.join(inst.root, "varn01.exe"))  # a new program takes the release's bits
        os.chmod(os.path.join(inst.tmp, "varn01.exe"), 0o750)

        with open(inst.parambas_path, "rb") as f:
            parameters = f.read()

        pane = self.start_upgrade(inst)
        screen = self.finish(pane, report="Path/File access error")
        shown = "\n".join(screen)
        self.assertEqual(screen[1].rstrip(), START, shown)
        self.assertEqual([row.strip() for row in screen if "Access denied" in row], ["Access denied"], shown)
        self.assertEqual([row.rstrip() for row in screen if KEPT in row], [" vintor.exe" + KEPT], shown)
        self.assertIn(NOT_RECORDED, shown)

        # The read-only program was not replaced: the release is not recorded as installed.
        with open(inst.parambas_path, "rb") as f:
            self.assertEqual(f.read(), parameters)
        for name in ALL_FILES:
            want = old_bytes(name) if name == "vintor.exe" else release_bytes(name)
            self.assertEqual(self.root_file(inst, name), want, name)
        self.assertEqual(os.stat(os.path.join(inst.root, "talvenor.exe")).st_mode & 0o777, 0o755)
        self.assertEqual(os.stat(os.path.join(inst.root, "vintor.exe")).st_mode & 0o777, 0o444)
        self.assertEqual(os.stat(os.path.join(inst.root, "varn01.exe")).st_mode & 0o777, 0o750)
        left = sorted(n for n in os.listdir(inst.tmp) if n.lower() in ALL_FILES)
        self.assertEqual(left, ["vintor.exe"])
        # Nothing was made under the code page 737 spelling of the root.
        self.assertEqual(sorted(os.listdir(os.path.dirname(inst.root))), ["DOWN", "ΕΡΓΑ"])
        self.assertEqual(inst.standins_started(), [])


class HostRootWithABlank(UpgradeCase):
    """A host path in path.dat whose folder names hold blanks (/srv/my suite/), as the
    README allows, and an archives folder named so too: each command line quotes its
    paths, so every copy and del gets its words and the upgrade is whole."""

    def test_an_upgrade_into_a_root_with_a_blank(self):
        inst = self.make_installation()
        spaced = os.path.join(inst.base, "my suite")
        os.rename(inst.root, spaced)
        inst.root, inst.root_text = spaced, spaced + "/"
        inst.write_path_dat()
        lay_out_upgrade(inst)
        zips = os.path.join(inst.base, "my zips") + "/"
        os.rename(archives_folder(inst), zips)
        inst.write_parambas([["ekdosi", "3.7", "the installed release"], ["diefth", zips, "release archives"],
                             ["lumora", "0", ""]])

        screen = self.finish(self.start_upgrade(inst))
        shown = "\n".join(screen)
        self.assert_messages(screen)
        self.assertNotIn("Too many parameters", shown)
        self.assertEqual(sum(1 for row in screen if row.strip() == "1 file(s) copied"), 8, shown)
        self.assert_replaced(inst, ALL_FILES)
        with open(inst.parambas_path, "rb") as f:
            self.assertEqual(f.read(), b'"ekdosi","3.8","the installed release"\r\n"diefth","' + zips.encode()
                             + b'","release archives"\r\n"lumora","0",""\r\n')
        self.assertEqual(sorted(os.listdir(zips)), sorted(ARCHIVES_LEFT))
        self.assert_own_files_deleted(inst)
        self.assertEqual(inst.standins_started(), ["dulmenir.exe"])


class Parameters(UpgradeCase):

    def test_no_diefth_deletes_the_archives_of_the_current_folder(self):
        inst = self.upgrade_installation(diefth=None)
        interpreter, log = add_logging_interpreter(inst)
        for name in ("x.zip", "long.zip"):
            with open(os.path.join(inst.work, name), "wb") as f:
                f.write(b"zip")
        pane = self.start_upgrade(inst, env={"COMSPEC": interpreter})
        self.finish(pane)
        self.assertIn(["/C", "del ???.zip"], interpreter_log(log))
        self.assertEqual(sorted(os.listdir(inst.work)), ["long.zip", "path.dat"])
        self.assert_archives(inst, ARCHIVES)
        self.assert_parameters(inst, "3.8", diefth=False)

    def test_no_diefth_with_the_built_in_interpreter(self):
        inst = self.upgrade_installation(diefth=None)
        for name in ("x.zip", "long.zip"):
            with open(os.path.join(inst.work, name), "wb") as f:
                f.write(b"zip")
        self.finish(self.start_upgrade(inst))
        self.assertEqual(sorted(os.listdir(inst.work)), ["long.zip", "path.dat"])
        self.assert_archives(inst, ARCHIVES)

    def test_a_diefth_without_its_backslash_is_a_mask_in_the_folder_above(self):
        inst = self.upgrade_installation(diefth="C:\\DOWN")
        drive = os.path.join(inst.base, "c")
        for name in ("DOWN1.ZIP", "down.zip", "download.zip", "a.zip"):
            with open(os.path.join(drive, name), "wb") as f:
                f.write(b"zip")
        interpreter, log = add_logging_interpreter(inst)
        self.finish(self.start_upgrade(inst, env={"COMSPEC": interpreter}))
        self.assertIn(["/C", "del C:\\DOWN???.zip"], interpreter_log(log))
        left = sorted(n for n in os.listdir(drive) if os.path.isfile(os.path.join(drive, n)))
        self.assertEqual(left, ["a.zip", "download.zip"])
        self.assert_archives(inst, ARCHIVES)

    def test_a_diefth_without_its_backslash_with_the_built_in_interpreter(self):
        inst = self.upgrade_installation(diefth="C:\\DOWN")
        drive = os.path.join(inst.base, "c")
        for name in ("DOWN1.ZIP", "download.zip"):
            with open(os.path.join(drive, name), "wb") as f:
                f.write(b"zip")
        self.finish(self.start_upgrade(inst))
        left = sorted(n for n in os.listdir(drive) if os.path.isfile(os.path.join(drive, n)))
        self.assertEqual(left, ["download.zip"])
        self.assert_archives(inst, ARCHIVES)


class Failures(UpgradeCase):

    def assert_report_on_screen(self, screen: list[str], message: str) -> None:
        text = "\n".join(screen)
        pattern = f"{re.escape(message)} in line No line number in module ELVOR038 at address [0-9A-F]{{4}}:[0-9A-F]{{4}}"
        self.assertRegex(text, pattern)

    def test_missing_release_file(self):
        inst = self.upgrade_installation()
        os.remove(os.path.join(inst.tmp, "elvorthm.tmp"))
        with open(inst.parambas_path, "rb") as f:
            before = f.read()
        screen = self.finish(self.start_upgrade(inst), report="File not found")
        self.assert_report_on_screen(screen, "File not found")
        self.assertEqual(screen[1].rstrip(), START)
        self.assertFalse(any(END in row for row in screen))
        self.assert_replaced(inst, ALL_FILES)  # the programs came in before
        with open(inst.parambas_path, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assert_archives(inst, ARCHIVES)
        self.assertEqual(inst.standins_started(), [])
        self.assertIn("ELVOR038", os.listdir(inst.work))

    def test_missing_dulmenir_comes_after_everything_else(self):
        inst = self.upgrade_installation(dulmenir=False)
        pane = self.start_upgrade(inst)
        screen = self.finish(pane, report="File not found")
        self.assert_report_on_screen(screen, "File not found")
        self.assertEqual(screen[1].rstrip(), START)
        self.assertTrue(any(row.rstrip() == END for row in screen), "\n".join(screen))
        self.assert_replaced(inst, ALL_FILES)
        self.assert_parameters(inst, "3.8")
        self.assert_archives(inst)
        self.assert_own_files_deleted(inst)
        self.assertIn(bg_rgb(pane.cells()[0][0]), (None, (0, 0, 0)))


class ComparisonHearsSignals(UpgradeCase):
    """After each copy the root's file is compared with the release file byte for byte
    before the release file may go. Here the two are a terabyte of NUL bytes each (the
    root's read-only, so its copy is refused at once and only the comparison runs): it
    would take far longer than any test, so a run that is gone within the bound was
    ended by the signal or the break."""

    def test_a_signal_or_the_break_stops_the_comparison(self):
        from processes import GONE_WITHIN, wait_gone
        from test_interrupts import TERABYTE
        endings = (
            ("SIGTERM", lambda pane, pid: os.kill(pid, signal.SIGTERM)),
            ("Ctrl+Break key", lambda pane, pid: pane.send("C-c")),
        )
        for label, send in endings:
            with self.subTest(label):
                inst = self.upgrade_installation()
                release = os.path.join(inst.tmp, "varn01.exe")
                installed = os.path.join(inst.root, "varn01.exe")
                for path in (release, installed):
                    with open(path, "wb"):
                        pass
                    os.truncate(path, TERABYTE)
                os.chmod(installed, 0o444)
                with open(inst.parambas_path, "rb") as f:
                    before = f.read()
                pane = self.start_upgrade(inst)
                pane.wait_for("Access denied")
                pid = pane.pid()
                send(pane, pid)
                if label == "SIGTERM":
                    self.assertTrue(wait_gone(pid), f"still comparing {GONE_WITHIN} s after {label}")
                    self.assertEqual(pane.wait_exit(), 128 + signal.SIGTERM)
                else:
                    pane.wait_for("*Break*", timeout=GONE_WITHIN)
                    pane.wait_for(kPrompt)
                    pane.answer_prompt()
                    self.assertEqual(pane.wait_exit(), 0, pane.dump())
                self.assertEqual(os.path.getsize(release), TERABYTE, "the release file stays")
                with open(inst.parambas_path, "rb") as f:
                    self.assertEqual(f.read(), before)
                self.assertEqual(inst.standins_started(), [])


class FadeColours(UpgradeCase):
    """Without 24-bit colour the background register shows through the colours the
    terminal has: the xterm palette on a 256-colour terminal, else the 16, each step the
    nearest colour on its way from black, which makes the rose light red. Each fade's end is read from
    the cells while the report waits for its key: after the fade-in (the release file is
    missing) and after the fade-out (dulmenir.exe is missing)."""

    def test_fade_ends(self):
        cases = (
            ("xterm-256color", Colour("index", 210), Colour("index", 16)),  # (255,135,135), black
            ("screen", Colour("ansi", VGA_TO_ANSI[LIGHT_RED]), Colour("ansi", BLACK)),
        )
        for term, rose, black in cases:
            for missing, background in (("elvorthm.tmp", rose), ("dulmenir.exe", black)):
                with self.subTest(term=term, missing=missing):
                    inst = self.upgrade_installation(dulmenir=missing != "dulmenir.exe")
                    if missing == "elvorthm.tmp":
                        os.remove(os.path.join(inst.tmp, missing))
                    pane = self.start_upgrade(inst, term=term, truecolor=False)
                    pane.wait_for(kPrompt)
                    cells = pane.cells()
                    self.assertEqual(cells[1][1].char, START[1], pane.dump())
                    for row, column in ((0, 0), (1, 1), (29, 79)):
                        self.assertEqual(cells[row][column].bg, background, (term, row, column))
                    # The text colours stay the 16: white on the register's colour.
                    self.assertEqual(cells[1][1].fg, Colour("ansi", WHITE))
                    pane.answer_prompt()
                    self.assertEqual(pane.wait_exit(), 255, pane.dump())


class RedirectedOutput(UpgradeCase):
    """./ELVOR038 > out.txt in a terminal: the report goes to the file, and the terminal
    shows the screen as it stood at the failure: rose background, start message, copies."""

    def run_redirected(self, inst: Installation):
        out = os.path.join(inst.base, "out.txt")
        pane = self.start_pane(["sh", "-c", f"exec ./ELVOR038 > {out}"], inst.work,
                               env=inst.env, rows=30, columns=80, truecolor=True)
        self.assertEqual(pane.wait_exit(), 255, pane.dump())
        with open(out, "rb") as f:
            return pane, f.read()

    def test_the_screen_is_shown_before_the_report_goes_to_the_file(self):
        cases = (
            ("no path.dat", "path.dat", "File not found", 0),
            ("no release file", os.path.join("..", "c", "ROOT", "_tmp", "elvorthm.tmp"),
             "File not found", 8),
        )
        for label, missing, message, copies in cases:
            with self.subTest(label):
                inst = self.upgrade_installation()
                os.remove(os.path.join(inst.work, missing))
                pane, out = self.run_redirected(inst)
                self.assertRegex(out, b"\\A" + fatal_report_pattern(message, "ELVOR038") + b"\\Z")
                screen = pane.screen()
                self.assertEqual(screen[1].rstrip(), START, pane.dump())
                self.assertEqual(sum(1 for row in screen if row.strip() == "1 file(s) copied"), copies,
                                 pane.dump())
                self.assertFalse(any("ELVOR038" in row or kPrompt in row for row in screen), pane.dump())
                # The background register as the fade-in left it: (63, 37, 37).
                self.assertEqual(bg_rgb(pane.cells()[0][0]), (255, 150, 150))


class WithoutTerminal(UpgradeCase):
    """setsid -w: no controlling terminal; standard input and output are files."""

    def run_setsid(self, inst: Installation) -> tuple[int, bytes]:
        out = os.path.join(inst.base, "stdout.txt")
        with open(os.devnull, "rb") as stdin, open(out, "wb") as stdout, \
                open(os.path.join(inst.base, "stderr.txt"), "wb") as stderr:
            code = subprocess.run(["setsid", "-w", os.path.join(inst.work, "ELVOR038")], cwd=inst.work,
                                  env=inst.program_env(), stdin=stdin, stdout=stdout, stderr=stderr,
                                  timeout=30).returncode
        with open(out, "rb") as f:
            return code, f.read()

    def test_the_whole_upgrade(self):
        inst = self.upgrade_installation()
        code, out = self.run_setsid(inst)
        self.assertEqual(code, 0, out)
        lines = out.decode("utf-8").splitlines()
        self.assertEqual(lines[:2], ["", START])
        self.assertEqual(lines[-2:], ["", END])
        self.assertEqual(sum(1 for line in lines if line.strip() == "1 file(s) copied"), 8, lines)
        self.assert_replaced(inst, ALL_FILES)
        self.assert_parameters(inst, "3.8")
        self.assert_archives(inst)
        self.assert_own_files_deleted(inst)
        runs = inst.standin_log()
        self.assertEqual([(r.name, r.stty) for r in runs], [("dulmenir.exe", "")])

    def test_a_failure_is_reported_on_standard_output(self):
        inst = self.upgrade_installation()
        inst.write_record_file(os.path.join(inst.tmp, "elvorthm.tmp"), b"")
        with open(inst.parambas_path, "rb") as f:
            before = f.read()
        code, out = self.run_setsid(inst)
        self.assertEqual(code, 255, out)
        self.assertRegex(out, fatal_report_pattern("Input past end of file", "ELVOR038") + b"\\Z")
        self.assertTrue(out.startswith(b"\n" + START.encode("utf-8")), out)
        self.assertNotIn(kPrompt.encode(), out)
        with open(inst.parambas_path, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(inst.standins_started(), [])


if __name__ == "__main__":
    import unittest
    unittest.main()
