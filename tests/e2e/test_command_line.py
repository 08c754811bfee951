"""--help and --version, each as the only argument: a text on standard output, exit 0,
no screen. Every other argument is ignored: the program runs as without one."""

from __future__ import annotations

import os
import re
import subprocess

from detached_runs import run_detached
from e2e_case import E2ETestCase
from fatal_reports import fatal_report_pattern
from programs import WAIT_TIMEOUT, elvor038_bin, talvenor_bin
from test_terminal_safety import run_in_pty

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# (program, module of its report, what its help must name)
kPrograms = (
    ("talvenor", "TALVENOR", ("path.dat", "DOS_DRIVE_", "TERM", "COLORTERM", "LC_ALL", "LANG",
                              "man talvenor")),
    ("ELVOR038", "ELVOR038", ("path.dat", "DOS_DRIVE_", "COMSPEC", "TERM", "COLORTERM", "LC_ALL",
                              "LANG", "man ELVOR038")),
)


def program_path(program: str) -> str:
    return talvenor_bin() if program == "talvenor" else elvor038_bin()


def project_version() -> tuple[str, str]:
    """The package name and release that project() in CMakeLists.txt gives."""
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\((\S+)\s+VERSION\s+(\S+)", f.read())
    return match.group(1), match.group(2)


class InformationOptions(E2ETestCase):

    needs = ("talvenor", "ELVOR038")

    def run_with(self, program: str, *arguments: str, **kwargs):
        inst = self.make_installation(path_dat=False)
        return run_detached([program_path(program), *arguments], inst.work, env=inst.program_env(),
                            timeout=WAIT_TIMEOUT, **kwargs)

    def test_version(self):
        package, release = project_version()
        for program, _, _ in kPrograms:
            with self.subTest(program=program):
                run = self.run_with(program, "--version")
                self.assertEqual((run.code, run.stderr), (0, b""))
                self.assertEqual(run.stdout, f"{program} ({package}) {release}\n".encode())

    def test_help(self):
        for program, _, names in kPrograms:
            with self.subTest(program=program):
                run = self.run_with(program, "--help")
                self.assertEqual((run.code, run.stderr), (0, b""))
                text = run.stdout.decode("ascii")
                self.assertTrue(text.startswith(f"Usage: {program} "), text)
                for name in names:
                    self.assertIn(name, text)
                self.assertTrue(all(len(line) <= 80 for line in text.splitlines()), text)

    def test_other_arguments_are_ignored(self):
        # As without arguments: no path.dat here, so the report.
        for program, module, _ in kPrograms:
            for arguments in (["--help", "x"], ["--version", "--help"], ["-h"], ["--HELP"],
                              ["--help="], ["--versions"], ["/?"]):
                with self.subTest(program=program, arguments=arguments):
                    run = self.run_with(program, *arguments)
                    self.assertEqual(run.code, 255, run)
                    self.assertRegex(run.stdout, fatal_report_pattern("File not found", module))

    def test_a_help_that_cannot_be_written_fails(self):
        # /dev/full takes nothing: a help that nobody got is no success.
        for program, _, _ in kPrograms:
            for argument in ("--help", "--version"):
                with self.subTest(program=program, argument=argument), open("/dev/full", "wb") as full:
                    inst = self.make_installation(path_dat=False)
                    result = subprocess.run([program_path(program), argument], cwd=inst.work,
                                            env=inst.program_env(), stdout=full, stderr=subprocess.PIPE,
                                            stdin=subprocess.DEVNULL, timeout=WAIT_TIMEOUT)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(b"standard output", result.stderr)

    def test_no_screen_in_a_terminal(self):
        # On its own terminal the program takes nothing over: the text arrives as written,
        # with no escape sequence before or after it, and the terminal keeps its modes.
        for program, _, _ in kPrograms:
            for argument in ("--help", "--version"):
                with self.subTest(program=program, argument=argument):
                    inst = self.make_installation(path_dat=False)
                    output = run_in_pty([program_path(program), argument], inst.work,
                                        inst.program_env(TERM="xterm-256color"), steps=[])
                    expected = self.run_with(program, argument).stdout
                    self.assertEqual(output, expected.replace(b"\n", b"\r\n"))
