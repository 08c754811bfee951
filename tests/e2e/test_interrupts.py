"""Signals, Ctrl+Break and a lost terminal take effect in the middle of any work, and
files that are not regular files are refused before they can block or never end.

The endless cuts files are a sparse file of a terabyte of NUL bytes (what a crash can
leave behind) and a file that another process keeps growing: reading either would
take far longer than any test, so a run that is gone within the bound was ended by the
signal and nothing else. The bound is generous; the programs take a fraction of a
second."""

from __future__ import annotations

import fcntl
import os
import pty
import signal
import subprocess
import termios
import threading
import time

from cutorder_case import CutOrderCase
from cutorder_screen import kProgress, kReportPrompt
from detached_runs import run_detached
from fatal_reports import fatal_report_pattern, screen_report_pattern
from processes import GONE_WITHIN, process_gone, wait_gone
from programs import WAIT_TIMEOUT, elvor038_bin
from upgrade_support import lay_out_upgrade

TERABYTE = 1 << 40


class GrowingFile:
    """Keeps extending a file by a GiB of NUL bytes (a hole) every few milliseconds, far
    faster than any reader, until stopped."""

    def __init__(self, path: str):
        self.path = path
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._grow, daemon=True)
        self.thread.start()

    def _grow(self) -> None:
        size = 0
        while not self.stop.wait(0.005) and size < 8 * TERABYTE:
            size += 1 << 30
            os.truncate(self.path, size)

    def end(self) -> None:
        self.stop.set()
        self.thread.join()


class EndlessReads(CutOrderCase):

    def endless_cuts(self, inst, kind: str):
        """Makes the cuts file endless; returns what to call when the test ends."""
        path = inst.cuts_path
        with open(path, "wb"):
            pass
        if kind == "huge":
            os.truncate(path, TERABYTE)
            return lambda: None
        grower = GrowingFile(path)
        return grower.end

    def test_each_signal_ends_an_endless_read(self):
        # How the signal is given, and how the run must end.
        signals = (
            ("SIGINT", lambda pane, pid: os.kill(pid, signal.SIGINT), "break"),
            ("Ctrl+Break key", lambda pane, pid: pane.send("C-c"), "break"),
            ("SIGTERM", lambda pane, pid: os.kill(pid, signal.SIGTERM), 128 + signal.SIGTERM),
            ("SIGHUP", lambda pane, pid: os.kill(pid, signal.SIGHUP), 128 + signal.SIGHUP),
            ("pane closed", lambda pane, pid: pane._tmux("kill-pane", "-t", "e2e"), None),
        )
        for kind in ("huge", "growing"):
            for label, send, ending in signals:
                with self.subTest(cuts=kind, signal=label):
                    inst = self.make_cut_installation()
                    stop = self.endless_cuts(inst, kind)
                    try:
                        pane = self.start(inst)
                        # The progress count is shown while the first cut is still being
                        # read: the screen does not stay blank.
                        pane.wait_for(lambda rows: rows[21][66:74] == kProgress
                                      and rows[22][66:69] == " 1 ")
                        pid = pane.pid()
                        self.assertFalse(process_gone(pid))
                        send(pane, pid)
                        if ending == "break":
                            pane.wait_for("*Break*", timeout=GONE_WITHIN)
                            pane.wait_for(kReportPrompt)
                            pane.answer_prompt()
                            self.assertEqual(pane.wait_exit(), 0, pane.dump())
                        else:
                            self.assertTrue(wait_gone(pid), f"still running {GONE_WITHIN} s after {label}")
                            if ending is not None:
                                self.assertEqual(pane.wait_exit(), ending)
                    finally:
                        stop()
                    self.assertEqual(inst.standins_started(), [])
                    self.assertIsNone(self.read_tmp(inst, "anadiat3.tmp"))


class NonRegularFiles(CutOrderCase):
    """A FIFO (which nobody writes), a link to /dev/zero or a socket where a record file
    or a program file should be is refused at once with the report."""

    def make_fifo(self, path: str) -> None:
        if os.path.lexists(path):
            os.remove(path)
        os.mkfifo(path)

    def test_refused_with_the_report(self):
        # (label, how the file is put in place, keys once the list is shown or None)
        cases = (
            ("cuts file a FIFO", lambda inst: self.make_fifo(inst.cuts_path), None),
            ("cuts file a link to /dev/zero",
             lambda inst: (os.remove(inst.cuts_path), os.symlink("/dev/zero", inst.cuts_path)), None),
            ("path.dat a FIFO", lambda inst: self.make_fifo(os.path.join(inst.work, "path.dat")), None),
            ("parambas.dat a FIFO", lambda inst: self.make_fifo(inst.parambas_path), ["Enter"]),
            ("vintor.exe a FIFO", lambda inst: self.make_fifo(os.path.join(inst.root, "vintor.exe")), ["Enter"]),
        )
        for label, put_in_place, keys in cases:
            with self.subTest(label):
                inst = self.make_cut_installation([["a"] * 33])
                before = inst.read_cuts_bytes() if keys else None
                put_in_place(inst)
                pane = self.start_selection(inst) if keys else self.start(inst)
                if keys:
                    pane.send(*keys)
                screen = pane.wait_for(kReportPrompt)
                self.assertRegex("".join(screen), screen_report_pattern("Path/File access error"), pane.dump())
                pane.answer_prompt()
                self.assertEqual(pane.wait_exit(), 255, pane.dump())
                self.assertEqual(inst.standins_started(), [])
                if before is not None:
                    self.assertEqual(inst.read_cuts_bytes(), before)

    def test_the_upgrade_refuses_a_fifo_path_dat(self):
        if not elvor038_bin():
            self.skipTest("ELVOR038 is not built")
        inst = self.make_installation()
        self.make_fifo(os.path.join(inst.work, "path.dat"))
        run = run_detached([elvor038_bin()], inst.work, env=inst.program_env(), timeout=WAIT_TIMEOUT)
        self.assertEqual(run.code, 255)
        self.assertRegex(run.stdout, fatal_report_pattern("Path/File access error", "ELVOR038"))


class StalledTerminal(CutOrderCase):
    """A terminal that takes no more output (a remote session that stalled: a pty whose
    other side nobody reads, filled up before the program starts) holds up the screen,
    but never a termination signal, and the terminal gets its modes back."""

    def start_on_stalled_pty(self, inst):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        modes = termios.tcgetattr(slave)
        flags = fcntl.fcntl(slave, fcntl.F_GETFL)
        fcntl.fcntl(slave, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        try:
            while True:
                os.write(slave, b"x" * 4096)
        except BlockingIOError:
            pass
        fcntl.fcntl(slave, fcntl.F_SETFL, flags)
        pid = os.fork()
        if pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                os.chdir(inst.work)
                os.execve(inst.talvenor_path, [inst.talvenor_path], inst.program_env(TERM="xterm-256color"))
            finally:
                os._exit(127)
        self.addCleanup(self.reap, pid)
        # Raw mode (no echo) shows that the program has the terminal; its first frame
        # then cannot go out.
        deadline = time.monotonic() + WAIT_TIMEOUT
        while termios.tcgetattr(slave)[3] & termios.ECHO:
            self.assertLess(time.monotonic(), deadline, "the program did not take the terminal")
            time.sleep(0.02)
        return pid, slave, modes

    def reap(self, pid: int) -> None:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass

    def test_a_termination_signal_ends_the_run(self):
        for signal_number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal_number.name):
                inst = self.make_cut_installation([["a"] * 33])
                pid, slave, modes = self.start_on_stalled_pty(inst)
                os.kill(pid, signal_number)
                deadline = time.monotonic() + GONE_WITHIN
                while True:
                    ended, status = os.waitpid(pid, os.WNOHANG)
                    if ended:
                        break
                    self.assertLess(time.monotonic(), deadline,
                                    f"still running {GONE_WITHIN} s after {signal_number.name}")
                    time.sleep(0.02)
                self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal_number, status)
                self.assertEqual(termios.tcgetattr(slave), modes, "the terminal modes were not restored")


class StalledStandardOutput(CutOrderCase):
    """The upgrade program without a terminal writes its texts to standard output; a pipe
    there whose reader has stopped reading (filled up before the program starts) holds
    the texts up, but never a termination signal."""

    needs = ("ELVOR038",)

    def test_a_termination_signal_ends_the_run(self):
        for signal_number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal_number.name):
                inst = self.make_installation()
                reader, writer = os.pipe()
                self.addCleanup(os.close, reader)
                os.set_blocking(writer, False)
                try:
                    while True:
                        os.write(writer, b"x" * 4096)
                except BlockingIOError:
                    pass
                os.set_blocking(writer, True)
                with open(os.devnull, "rb") as nothing:
                    program = subprocess.Popen([elvor038_bin()], cwd=inst.work, env=inst.program_env(),
                                               stdin=nothing, stdout=writer, stderr=subprocess.DEVNULL,
                                               start_new_session=True)
                os.close(writer)
                self.addCleanup(program.kill)
                # Once its handlers are in place, only the program itself can act on the
                # signal; a moment more and its first text is waiting for the pipe.
                deadline = time.monotonic() + WAIT_TIMEOUT
                while not handles(program.pid, signal_number):
                    self.assertLess(time.monotonic(), deadline, "the program did not start")
                    time.sleep(0.02)
                time.sleep(0.3)
                program.send_signal(signal_number)
                try:
                    code = program.wait(timeout=GONE_WITHIN)
                except subprocess.TimeoutExpired:
                    self.fail(f"still running {GONE_WITHIN} s after {signal_number.name}")
                self.assertEqual(code, -signal_number)


def handles(pid: int, signal_number: int) -> bool:
    """Whether process `pid` has a handler of its own for `signal_number`."""
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as f:
            caught = next(line for line in f if line.startswith("SigCgt:"))
    except (OSError, StopIteration):
        return False
    return bool(int(caught.split()[1], 16) >> (signal_number - 1) & 1)


# A COMSPEC interpreter that never ends: it notes its process id and sleeps.
HANGING_INTERPRETER = """#!/bin/sh
echo $$ > {pid_file}.part && mv {pid_file}.part {pid_file}
exec sleep 600
"""


class HangingInterpreter(CutOrderCase):
    """The upgrade waits for each command line's interpreter; one that never ends must
    not make the upgrade deaf. A signal to the upgrade reaches the interpreter too, and
    Ctrl+Break ends the run once the interpreter has gone."""

    needs = ("ELVOR038",)

    def start(self):
        inst = self.make_installation(dos=True)
        lay_out_upgrade(inst)
        pid_file = os.path.join(inst.base, "interpreter.pid")
        script = os.path.join(inst.base, "hang.sh")
        with open(script, "w", encoding="utf-8") as f:
            f.write(HANGING_INTERPRETER.format(pid_file=pid_file))
        os.chmod(script, 0o755)
        with open(os.devnull, "rb") as nothing:
            program = subprocess.Popen([elvor038_bin()], cwd=inst.work, env=inst.program_env(COMSPEC=script),
                                       stdin=nothing, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                       start_new_session=True)
        self.addCleanup(program.kill)
        deadline = time.monotonic() + WAIT_TIMEOUT
        while not os.path.exists(pid_file):
            self.assertLess(time.monotonic(), deadline, "the interpreter was not started")
            self.assertIsNone(program.poll(), "the upgrade ended before its first command line")
            time.sleep(0.02)
        with open(pid_file, encoding="ascii") as f:
            interpreter = int(f.read())
        self.addCleanup(lambda: process_gone(interpreter) or os.kill(interpreter, signal.SIGKILL))
        return program, interpreter

    def test_a_signal_ends_the_wait(self):
        cases = ((signal.SIGTERM, -signal.SIGTERM), (signal.SIGHUP, -signal.SIGHUP), (signal.SIGINT, 0))
        for signal_number, expected_code in cases:
            with self.subTest(signal=signal_number.name):
                program, interpreter = self.start()
                program.send_signal(signal_number)
                try:
                    output, _ = program.communicate(timeout=GONE_WITHIN)
                except subprocess.TimeoutExpired:
                    self.fail(f"still running {GONE_WITHIN} s after {signal_number.name}")
                self.assertEqual(program.returncode, expected_code)
                self.assertTrue(wait_gone(interpreter), "the interpreter runs on")
                if signal_number == signal.SIGINT:
                    self.assertIn(b"*Break*", output)


# Runs a program under a shell, as an operator's login shell would: notes the terminal's
# modes (`stty -a`) before and after, and the shell's $? for the program. The program is
# started by a `sh -c` that notes its process id and execs it. No core dumps: a crash
# signal must not leave a core file in the work folder.
UNDER_A_SHELL = r'''
before=$1 after=$2 pid_file=$3 code_file=$4 cpu=$5; shift 5
ulimit -c 0
stty -a > "$before"
( [ "$cpu" = - ] || ulimit -S -t "$cpu"; exec sh -c 'echo $$ > "$0.part" && mv "$0.part" "$0" && exec "$@"' "$pid_file" "$@" )
code=$?
stty -a > "$after"
echo "$code" > "$code_file.part" && mv "$code_file.part" "$code_file"
exec sleep 600
'''

# Every signal whose default ends the process and that the programs do not handle as a
# break or a termination: the asynchronous ones and the crash signals.
UNHANDLED = (signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF,
             signal.SIGPWR, signal.SIGXCPU, signal.SIGSYS, signal.SIGTRAP, signal.SIGRTMIN,
             signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGABRT)


def without_sanitizer_crash_handlers() -> dict[str, str]:
    """Under AddressSanitizer its own handlers would take SIGSEGV, SIGBUS and SIGFPE
    after the program's and end it with status 1; without them the signal's default
    ends it, as in a build without the sanitizers (where this changes nothing)."""
    options = [os.environ.get("ASAN_OPTIONS", ""), "handle_segv=0:handle_sigbus=0:handle_sigfpe=0"]
    return {"ASAN_OPTIONS": ":".join(o for o in options if o)}


def terminal_of(pid: int) -> str:
    return os.readlink(f"/proc/{pid}/fd/0")


def is_raw(tty: str) -> bool:
    fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
    try:
        return not termios.tcgetattr(fd)[3] & termios.ECHO
    finally:
        os.close(fd)


class UnhandledSignals(CutOrderCase):
    """A signal that ends the program by its default (SIGUSR1, a CPU time limit, a
    crash) gives the terminal its modes back first: after it the shell has echo, line
    editing and output processing as before, and $? says which signal it was."""

    needs = ("talvenor", "ELVOR038")

    def start_under_shell(self, inst, argv: list[str], rows: int, cpu: str = "-", **env):
        files = {name: os.path.join(inst.base, name) for name in ("before", "after", "pid", "code")}
        pane = self.start_pane(["/bin/sh", "-c", UNDER_A_SHELL, "sh", files["before"], files["after"],
                                files["pid"], files["code"], cpu, *argv],
                               inst.work, env={**inst.env, **without_sanitizer_crash_handlers(), **env},
                               rows=rows)
        self.wait_file(files["pid"])
        with open(files["pid"], encoding="ascii") as f:
            pid = int(f.read())
        return pane, pid, files

    def wait_file(self, path: str, timeout: float = WAIT_TIMEOUT) -> None:
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            self.assertLess(time.monotonic(), deadline, f"{os.path.basename(path)} never came")
            time.sleep(0.02)

    def wait_raw(self, pid: int) -> None:
        tty = terminal_of(pid)
        deadline = time.monotonic() + WAIT_TIMEOUT
        while not is_raw(tty):
            self.assertLess(time.monotonic(), deadline, "the program did not take the terminal")
            time.sleep(0.02)

    def assert_shell_finds_its_terminal(self, pane, files, signal_number: int) -> None:
        self.wait_file(files["code"])
        with open(files["code"], encoding="ascii") as f:
            self.assertEqual(int(f.read()), 128 + signal_number, pane.dump())
        with open(files["before"], encoding="ascii") as f:
            before = f.read()
        with open(files["after"], encoding="ascii") as f:
            after = f.read()
        for mode in ("echo", "icanon", "isig", "opost", "icrnl"):
            self.assertRegex(after, rf"(?<![-\w]){mode}\b", f"-{mode} after {signal.Signals(signal_number).name}")
        self.assertEqual(after, before, "the terminal's modes changed")
        self.assertTrue(pane.cursor_visible(), pane.dump())

    def test_at_the_list(self):
        for signal_number in UNHANDLED:
            with self.subTest(signal=signal_number.name):
                inst = self.make_cut_installation([["a"] * 33])
                before = inst.read_cuts_bytes()
                pane, pid, files = self.start_under_shell(inst, [inst.talvenor_path], rows=25)
                self.wait_selection(pane)
                os.kill(pid, signal_number)
                self.assert_shell_finds_its_terminal(pane, files, signal_number)
                self.assertEqual(inst.read_cuts_bytes(), before)
                self.assertEqual(inst.standins_started(), [])

    def test_during_an_upgrade(self):
        for signal_number in UNHANDLED:
            with self.subTest(signal=signal_number.name):
                inst = self.make_installation(dos=True)
                lay_out_upgrade(inst)
                pane, pid, files = self.start_under_shell(inst, [os.path.join(inst.work, "ELVOR038")], rows=30)
                # The fade-in has begun: nearly two seconds before the first file is touched.
                self.wait_raw(pid)
                os.kill(pid, signal_number)
                self.assert_shell_finds_its_terminal(pane, files, signal_number)
                self.assertEqual(inst.standins_started(), [])

    def test_a_cpu_time_limit(self):
        # `ulimit -S -t 1` (the soft limit alone: at the hard one the kernel sends SIGKILL) and a cuts file of a terabyte of NUL bytes, which the list
        # preparation reads without end: the kernel sends SIGXCPU after a second of work.
        inst = self.make_cut_installation()
        with open(inst.cuts_path, "wb"):
            pass
        os.truncate(inst.cuts_path, TERABYTE)
        pane, pid, files = self.start_under_shell(inst, [inst.talvenor_path], rows=25, cpu="1")
        self.assert_shell_finds_its_terminal(pane, files, signal.SIGXCPU)
        self.assertEqual(inst.standins_started(), [])
