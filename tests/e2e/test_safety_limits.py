"""Limits that used to kill the programs without a word: a file-size limit (`ulimit -f`,
which raises SIGXFSZ) and a standard output whose reader has gone (SIGPIPE). Every run
must end through the report, or go on where a failed copy only gets the interpreter's
message; give the terminal back in the modes it had; leave no hidden work file behind;
and hand the next program the signal dispositions it would have had."""

from __future__ import annotations

import os
import shlex
import subprocess
import time
import unittest

from cutorder_case import open_deletion_prompt
from e2e_case import E2ETestCase
from fatal_reports import fatal_report_pattern
from programs import PROMPT_PAUSE, WAIT_TIMEOUT, elvor038_bin
from record_files import make_cut
from safety_support import SELECT_PROMPT, generate_cuts, start_rearrangement
from upgrade_support import END, START, lay_out_upgrade, old_bytes

kPrompt = "Hit any key to return to system"
CUTS = 20_000

# Runs a program under a file-size limit and notes the terminal's modes before and after.
# bash's `ulimit -f` counts in blocks of 1024 bytes.
UNDER_LIMIT = r'''
before=$1 after=$2 kib=$3; shift 3
stty -g > "$before"
ulimit -f "$kib"
"$@"
code=$?
stty -g > "$after"
exit $code
'''

# Runs a program whose standard output is a pipe that its reader has closed; `gone` shows
# that it has. The program's exit code comes back through the file `code`.
INTO_CLOSED_PIPE = r'''
before=$1 after=$2 gone=$3 code=$4; shift 4
stty -g > "$before"
{ "$@"; echo $? > "$code"; } | { exec 0<&-; : > "$gone"; }
stty -g > "$after"
exit "$(cat "$code")"
'''

# SIGPIPE and SIGXFSZ in the SigIgn mask of /proc/<pid>/status (bit n-1 for signal n).
IGNORED_HERE = (1 << 12) | (1 << 24)


def hidden_files(top: str) -> list[str]:
    """Every file or folder under `top` whose name begins with a dot."""
    found = []
    for folder, folders, files in os.walk(top):
        found += [os.path.join(folder, name) for name in folders + files if name.startswith(".")]
    return found


def file_bytes(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


def signal_mask_logger(log: str) -> str:
    """Shell lines for a stand-in: append the SigIgn mask of the stand-in's own process."""
    return f"grep '^SigIgn' /proc/$$/status | cut -f2 >> {shlex.quote(log)}"


def ignores_pipe_or_size_signal(log: str) -> bool:
    with open(log) as f:
        return any(int(line, 16) & IGNORED_HERE for line in f if line.strip())


class LimitCase(E2ETestCase):

    def start_wrapped(self, inst, script: str, arguments: list[str], program: list[str], rows: int):
        self.before = os.path.join(inst.base, "stty-before")
        self.after = os.path.join(inst.base, "stty-after")
        argv = ["/bin/bash", "-c", script, "bash", self.before, self.after, *arguments, *program]
        return self.start_pane(argv, inst.work, env=inst.program_env(), rows=rows)

    def assert_terminal_restored(self) -> None:
        self.assertEqual(file_bytes(self.after), file_bytes(self.before), "terminal modes changed")

    def assert_nothing_hidden_left(self, inst) -> None:
        self.assertEqual(hidden_files(inst.base), [], "a work file was left behind")


class FileSizeLimit(LimitCase):
    """`ulimit -f` below what the work must write: a write past it is a full disk."""

    needs = ("talvenor", "ELVOR038")

    def cut_order_installation(self):
        inst = self.make_installation()
        source = os.path.join(inst.base, "generated.dat")
        generate_cuts(source, CUTS, 300)
        inst.write_cuts(file_bytes(source))
        os.remove(source)
        inst.write_parambas([["lumora", "0", ""]])
        inst.add_suite_standins()
        inst.install_talvenor()
        return inst

    def test_cut_order(self) -> None:
        # The group's cuts file takes about a quarter of the cuts file; the split of a
        # rearrangement and the copy of a deletion nearly all of it.
        cases = (
            ("list preparation", 10, []),
            ("rearrangement", 2, [start_rearrangement]),
            ("deletion", 2, [open_deletion_prompt, lambda pane: pane.send("+")]),
        )
        for label, fraction, steps in cases:
            with self.subTest(label):
                inst = self.cut_order_installation()
                cuts = inst.read_cuts_bytes()
                kib = str(len(cuts) // fraction // 1024)
                pane = self.start_wrapped(inst, UNDER_LIMIT, [kib], [inst.talvenor_path], rows=25)
                if steps:
                    pane.wait_for(SELECT_PROMPT, timeout=2 * WAIT_TIMEOUT)
                for step in steps:
                    step(pane)
                pane.wait_for("Disk full in line No line number in module TALVENOR", timeout=2 * WAIT_TIMEOUT)
                pane.wait_for(kPrompt)
                pane.answer_prompt()
                self.assertEqual(pane.wait_exit(), 255, pane.dump())
                self.assert_terminal_restored()
                self.assert_nothing_hidden_left(inst)
                self.assertEqual(inst.read_cuts_bytes(), cuts, "the cuts file changed")
                self.assertEqual(sorted(os.listdir(inst.dat)), ["alakopa.dat", "parambas.dat"])
                self.assertEqual(inst.standins_started(), [])

    def upgrade_installation(self, release_size: int, parambas_records: int):
        inst = self.make_installation(dos=True)
        lay_out_upgrade(inst)
        with open(os.path.join(inst.tmp, "talvenor.exe"), "wb") as f:
            f.write(os.urandom(release_size))
        records = [[f"param{n}", f"value {n}", f"remark {n}"] for n in range(parambas_records)]
        inst.write_parambas([["ekdosi", "3.7", "the installed release"]] + records)
        self.mask_log = os.path.join(inst.base, "dulmenir-sigign")
        inst.add_standin("dulmenir.exe", signal_mask_logger(self.mask_log))
        return inst

    def test_upgrade(self) -> None:
        # (label, size of the release's talvenor.exe, records of parambas.dat, limit in KiB,
        #  what the screen shows, the report that ends the run or None when it goes on to
        #  dulmenir.exe)
        cases = (
            # The built-in copy fails as on a full disk and removes its hidden copy; the
            # release file stays for another try, the release is not recorded and the run
            # ends with the report.
            ("program file copy", 4 << 20, 10, 1024, "Insufficient disk space",
             "Path/File access error in line No line number in module ELVOR038"),
            ("parameter update", 1000, 30_000, 256, "Disk full in line No line number in module ELVOR038",
             "Disk full in line No line number in module ELVOR038"),
            # Within the limit the upgrade is whole and hands over.
            ("a release within the limit", 1000, 10, 1024, END, None),
        )
        for label, release_size, records, kib, shown, report in cases:
            with self.subTest(label):
                inst = self.upgrade_installation(release_size, records)
                release = file_bytes(os.path.join(inst.tmp, "talvenor.exe"))
                parambas = file_bytes(inst.parambas_path)
                pane = self.start_wrapped(inst, UNDER_LIMIT, [str(kib)], [os.path.join(inst.work, "ELVOR038")],
                                          rows=30)
                pane.wait_for(shown, timeout=2 * WAIT_TIMEOUT)
                if report is None:
                    self.assertEqual(pane.wait_exit(timeout=2 * WAIT_TIMEOUT), 0, pane.dump())
                    self.assertEqual(file_bytes(os.path.join(inst.root, "talvenor.exe")), release)
                    self.assertEqual(inst.standins_started(), ["dulmenir.exe"])
                    self.assertFalse(ignores_pipe_or_size_signal(self.mask_log),
                                     "dulmenir.exe started with SIGPIPE or SIGXFSZ ignored")
                else:
                    pane.wait_for(report, timeout=2 * WAIT_TIMEOUT)
                    pane.wait_for(kPrompt)
                    pane.answer_prompt()
                    self.assertEqual(pane.wait_exit(), 255, pane.dump())
                    self.assertEqual(file_bytes(inst.parambas_path), parambas)
                    self.assertEqual(inst.standins_started(), [])
                    if release_size > kib * 1024:
                        self.assertEqual(file_bytes(os.path.join(inst.tmp, "talvenor.exe")), release)
                        self.assertEqual(file_bytes(os.path.join(inst.root, "talvenor.exe")),
                                         old_bytes("talvenor.exe"))
                self.assert_terminal_restored()
                self.assert_nothing_hidden_left(inst)


# A COMSPEC interpreter that logs its SigIgn mask and, before it prints its copy report,
# waits until the test has closed the upgrade program's standard output (a minute at
# most, so that a failed test leaves nothing running).
_WAITING_INTERPRETER = r'''#!/bin/sh
{mask_logger}
tries=0
until [ -e {gone} ] || [ $tries -ge 1200 ]; do sleep 0.05; tries=$((tries + 1)); done
echo "        1 file(s) copied"
'''


class ClosedStandardOutput(LimitCase):
    """Standard output a pipe whose reader has gone: the write fails, the report goes to
    standard error, and the program ends with 255 instead of dying by SIGPIPE."""

    needs = ("talvenor", "ELVOR038")

    def test_upgrade_without_terminal(self) -> None:
        # (label, whether the reader goes only once the start message has come)
        cases = (
            ("the reader is gone before the start", False),
            ("the reader goes in the middle of the first copy", True),
        )
        for label, reads_start in cases:
            with self.subTest(label):
                inst = self.make_installation(dos=True)
                lay_out_upgrade(inst)
                gone = os.path.join(inst.base, "reader-gone")
                mask_log = os.path.join(inst.base, "comspec-sigign")
                interpreter = os.path.join(inst.base, "command.sh")
                with open(interpreter, "w") as f:
                    f.write(_WAITING_INTERPRETER.format(mask_logger=signal_mask_logger(mask_log),
                                                        gone=shlex.quote(gone)))
                os.chmod(interpreter, 0o755)
                parambas = file_bytes(inst.parambas_path)
                release = sorted(os.listdir(inst.tmp))

                read_end, write_end = os.pipe()
                if not reads_start:
                    os.close(read_end)
                run = subprocess.Popen([os.path.join(inst.work, "ELVOR038")], cwd=inst.work,
                                       env=inst.program_env(COMSPEC=interpreter), stdin=subprocess.DEVNULL,
                                       stdout=write_end, stderr=subprocess.PIPE, start_new_session=True)
                self.addCleanup(run.kill)
                os.close(write_end)
                if reads_start:
                    with os.fdopen(read_end, "rb") as reader:
                        self.assertEqual(reader.readline(), b"\n")
                        self.assertEqual(reader.readline(), (START + "\n").encode())
                open(gone, "w").close()
                _, stderr = run.communicate(timeout=2 * WAIT_TIMEOUT)

                self.assertEqual(run.returncode, 255, stderr)
                self.assertReport(stderr, "Device I/O error", "ELVOR038")
                self.assertEqual(file_bytes(inst.parambas_path), parambas)
                # The release as it was; the installation's lock file aside, which a run
                # that has come as far as the installation leaves.
                self.assertEqual([n for n in sorted(os.listdir(inst.tmp)) if n != "install.lck"], release)
                self.assertEqual(inst.standins_started(), [])
                if reads_start:
                    self.assertFalse(ignores_pipe_or_size_signal(mask_log),
                                     "the interpreter started with SIGPIPE or SIGXFSZ ignored")

    def test_cut_order_in_terminal(self) -> None:
        # `talvenor | true` with a failure after the list: no parambas.dat at step 8.
        inst = self.make_installation()
        cuts = inst.write_cuts([make_cut("P-1"), make_cut("P-2")])
        inst.add_suite_standins()
        inst.install_talvenor()
        gone = os.path.join(inst.base, "reader-gone")
        code = os.path.join(inst.base, "code")
        pane = self.start_wrapped(inst, INTO_CLOSED_PIPE, [gone, code], [inst.talvenor_path], rows=25)
        pane.wait_for(SELECT_PROMPT)
        deadline = time.monotonic() + WAIT_TIMEOUT
        while not os.path.exists(gone):
            self.assertLess(time.monotonic(), deadline, "the reader did not close the pipe")
            time.sleep(0.05)
        pane.send("Enter")
        # Standard output is not the terminal: no key prompt, the report on standard
        # error, which is the terminal here, at the program's cursor (row 1, column 1
        # since step 8), so that its line end puts it on row 2.
        pane.wait_for("File not found in line No line number in module TALVENOR")
        self.assertEqual(pane.wait_exit(), 255, pane.dump())
        screen = pane.screen()
        self.assertRegex(screen[1], r"^File not found in line No line number in module TALVENOR at address",
                         pane.dump())
        self.assertFalse(any(kPrompt in row for row in screen), pane.dump())
        self.assert_terminal_restored()
        self.assertEqual(inst.read_cuts_bytes(), cuts)
        self.assertEqual(inst.standins_started(), [])


if __name__ == "__main__":
    unittest.main()
