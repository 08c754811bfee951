#!/usr/bin/env python3
"""Whole-process timings of the real talvenor, driven through a pseudo-terminal.

For every cuts file cuts-<N>.dat in the data folder, an installation gets that file
and talvenor runs in a pty of 25 rows and 80 columns, as on an operator's terminal.
Once the list is on the screen the keys of a scenario go in:

  prepare           "*"           leave the list: morvissa.exe starts
  rearrange_second  "2", Enter    the second entry first: vintor.exe starts
  rearrange_last    "3" per page, up, Enter   the last entry first: vintor.exe starts
  delete            "2", "6", "2", Enter, "+"  the second entry's cuts go: talvenor.exe

The suite's programs are stand-ins that note their start and end at once. Each figure
is the median of several runs, next to the median time of copying the same cuts file
in the same runs (cp, then fsync of the copy). The peak resident memory comes from the
kernel's accounting of the child, read by /usr/bin/time (package `time`): a process
keeps the high-water mark of what it was before exec, so a child forked or spawned from
this Python process would count Python's own memory; /usr/bin/time adds about 1 MB at
most. Without /usr/bin/time the figure is the wait4 one, an upper bound. A separate run counts the bytes that
talvenor sends to the terminal: up to the list of the largest size below a million
cuts, and for one move of the highlight bar.

    e2e_bench.py --talvenor BIN --data DIR --work DIR --out FILE.json [--runs N]
"""

import argparse
import fcntl
import json
import os
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time

# The suite's own writer of installations (folders, path.dat, parambas.dat), shared with
# the tests and the demo.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tools"))
from suite_files import InstallationFiles  # noqa: E402

kReadyMarker = "Διάλεξε".encode()  # the selection screen's message row
kCursorQuery = b"\x1b[6n"  # the cursor position report that talvenor asks for at start
kRows, kColumns = 25, 80
kRunTimeout = 900.0
kTimeProgram = "/usr/bin/time"
kQuiet = 0.3  # seconds without output that end a measured burst
kStandIns = ["morvissa", "vintor", "lumorax", "tirva", "talvenor"]
kScenarios = ["prepare", "rearrange_second", "rearrange_last", "delete"]
kExpectedProgram = {"prepare": "morvissa", "rearrange_second": "vintor",
                    "rearrange_last": "vintor", "delete": "talvenor"}


def scenario_keys(scenario, entries):
    if scenario == "prepare":
        return b"*"
    if scenario == "rearrange_second":
        return b"2\r"
    if scenario == "rearrange_last":
        pages = (entries + 19) // 20
        return b"3" * (pages - 1) + b"8\r"
    if scenario == "delete":
        return b"26" + b"2\r" + b"+"
    raise ValueError(scenario)


class Installation:
    """C:\\SUITE\\ on a drive folder of its own, path.dat in the folder the program runs in."""

    def __init__(self, work):
        self.drive = os.path.join(work, "drive_c")
        self.root = os.path.join(self.drive, "SUITE")
        self.run_folder = os.path.join(work, "run")
        self.log = os.path.join(work, "started.log")
        f = InstallationFiles(self.root, self.run_folder, "C:\\SUITE\\")
        # The folders the measured runs have always had (no _bak), so figures stay comparable.
        f.lay_out(("_dat", "_tmp", "_txt", "_dwg", "_vel", "_man", "_bat"))
        f.write_parambas([["lumora", "0", ""], ["ekdosi", "038", ""]])
        self.cuts = f.cuts_path
        self.copy = os.path.join(f.tmp, "copy.dat")
        for name in kStandIns:
            path = os.path.join(self.root, name + ".exe")
            with open(path, "w") as out:
                out.write('#!/bin/sh\necho %s >> "$STANDIN_LOG"\n' % name)
            os.chmod(path, 0o755)

    def environment(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", "/tmp"),
            "TERM": "xterm-256color",
            "COLORTERM": "truecolor",
            "LANG": "C.UTF-8",
            "DOS_DRIVE_C": self.drive,
            "STANDIN_LOG": self.log,
        }
        return env

    def last_started(self):
        try:
            with open(self.log) as f:
                lines = f.read().split()
            return lines[-1] if lines else None
        except FileNotFoundError:
            return None


def time_copy(master, copy):
    """cp and fsync of the master, in memory just freed.

    Under a hypervisor that takes back the memory a guest leaves free for a while, a
    write into such memory costs a fault of the host per page, several times the copy of
    the page (a cp of 2.3 GB: 0.9 s in memory just freed, 4 s in memory free for long).
    The program frees the old cuts file's pages while it writes the new one, and writes
    into them; the copy is given the same, by a copy of its own that is thrown away
    before it reaches the disk. It is the faster copy of the two, and the ratios the
    more demanding.
    """
    if os.path.exists(copy):
        os.unlink(copy)
    subprocess.run(["cp", master, copy], check=True)
    os.unlink(copy)
    os.sync()
    start = time.perf_counter()
    subprocess.run(["cp", master, copy], check=True)
    fd = os.open(copy, os.O_RDONLY)
    os.fsync(fd)
    os.close(fd)
    elapsed = time.perf_counter() - start
    os.unlink(copy)
    return elapsed


class Run:
    """One start of talvenor in a fresh pty, until the process (or its successor) ends."""

    def __init__(self, talvenor, installation):
        self.talvenor = talvenor
        self.inst = installation
        self.bytes_total = 0
        self.tail = b""

    def start(self):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", kRows, kColumns, 0, 0))
        slave_name = os.ttyname(slave)
        os.close(slave)
        self.master = master
        self.rss_file = os.path.join(os.path.dirname(self.inst.log), "rss.txt")
        if os.path.exists(self.rss_file):
            os.unlink(self.rss_file)
        command = [self.talvenor]
        if os.access(kTimeProgram, os.X_OK):
            command = [kTimeProgram, "-f", "%M", "-o", self.rss_file] + command
        cwd = os.getcwd()
        os.chdir(self.inst.run_folder)
        try:
            self.started = time.perf_counter()
            # setsid, then the open of the slave: it becomes the controlling terminal.
            self.pid = os.posix_spawn(
                command[0], command, self.inst.environment(), setsid=True,
                file_actions=[(os.POSIX_SPAWN_OPEN, 0, slave_name, os.O_RDWR, 0),
                              (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)])
        finally:
            os.chdir(cwd)
        self.deadline = self.started + kRunTimeout

    def _read(self, timeout):
        """Reads what is there within `timeout`; False once the terminal is closed."""
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return True
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            return False
        if not chunk:
            return False
        self.bytes_total += len(chunk)
        self.tail = (self.tail + chunk)[-4096:]
        self._answer_cursor_queries(len(chunk))
        return True

    def _answer_cursor_queries(self, new_bytes):
        """At start talvenor asks where the cursor stands (ESC [ 6 n) and waits briefly
        for the answer; a terminal answers at once, so the pty does too (row 1, column 1,
        where a fresh pty's cursor stands), for each start in the run. Without it every
        start would include the wait. A query may straddle two reads."""
        fresh = self.tail[-(new_bytes + len(kCursorQuery) - 1):]
        for _ in range(fresh.count(kCursorQuery)):
            os.write(self.master, b"\x1b[1;1R")

    def _check_deadline(self):
        if time.perf_counter() > self.deadline:
            os.kill(self.pid, signal.SIGKILL)
            raise RuntimeError("talvenor did not finish within %.0f s" % kRunTimeout)

    def wait_for_list(self):
        while kReadyMarker not in self.tail:
            self._check_deadline()
            if not self._read(0.5):
                raise RuntimeError("talvenor ended before the list was shown; last output: %r"
                                   % self.tail[-400:].decode("utf-8", "replace"))
        self.ready = time.perf_counter()

    def wait_quiet(self):
        last = self.bytes_total
        while True:
            self._check_deadline()
            if not self._read(kQuiet):
                return
            if self.bytes_total == last:
                return
            last = self.bytes_total

    def send(self, keys):
        os.write(self.master, keys)
        self.keys_sent = time.perf_counter()

    def finish(self):
        while True:
            self._check_deadline()
            # The end of the last process closes the terminal, which wakes the read.
            self._read(0.2)
            pid, status, usage = os.wait4(self.pid, os.WNOHANG)
            if pid:
                break
        self.ended = time.perf_counter()
        os.close(self.master)
        self.status = status
        self.max_rss_kb = usage.ru_maxrss
        try:
            with open(self.rss_file) as f:
                self.max_rss_kb = int(f.read().split()[-1])
        except (FileNotFoundError, ValueError, IndexError):
            pass
        return self


def run_scenario(talvenor, inst, master, scenario, entries):
    shutil.copyfile(master, inst.cuts)
    if os.path.exists(inst.log):
        os.unlink(inst.log)
    os.sync()
    run = Run(talvenor, inst)
    run.start()
    run.wait_for_list()
    run.send(scenario_keys(scenario, entries))
    run.finish()
    started = inst.last_started()
    if started != kExpectedProgram[scenario]:
        raise RuntimeError("%s: expected %s to start, got %s (exit status %d); last output: %r"
                           % (scenario, kExpectedProgram[scenario], started, run.status,
                              run.tail[-400:].decode("utf-8", "replace")))
    return {"whole": run.ended - run.started, "to_list": run.ready - run.started,
            "step": run.ended - run.keys_sent, "max_rss_kb": run.max_rss_kb}


def terminal_bytes(talvenor, inst, master):
    """Bytes up to the list (with its first present), then for one move of the bar."""
    shutil.copyfile(master, inst.cuts)
    run = Run(talvenor, inst)
    run.start()
    run.wait_for_list()
    run.wait_quiet()
    to_list = run.bytes_total
    run.send(b"2")
    run.wait_quiet()
    bar = run.bytes_total - to_list
    run.send(b"*")
    run.finish()
    return {"to_list": to_list, "bar_move": bar}


def entries_of(info_path):
    with open(info_path, encoding="utf-8") as f:
        return json.load(f)["entries"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--talvenor", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--runs-large", type=int, default=3, help="runs for a million cuts and more")
    parser.add_argument("--runs-huge", type=int, default=3, help="runs for ten million cuts and more")
    parser.add_argument("--scenarios", default=",".join(kScenarios),
                        help="comma-separated, of: " + ", ".join(kScenarios))
    parser.add_argument("--no-terminal", action="store_true", help="skip the count of terminal bytes")
    args = parser.parse_args()
    scenarios = [s for s in args.scenarios.split(",") if s]
    unknown = [s for s in scenarios if s not in kScenarios]
    if unknown:
        parser.error("unknown scenarios: " + ", ".join(unknown))

    talvenor = os.path.abspath(args.talvenor)
    sizes = sorted(int(m.group(1)) for name in os.listdir(args.data)
                   if (m := re.fullmatch(r"cuts-(\d+)\.dat", name)))
    if os.path.exists(args.work):
        shutil.rmtree(args.work)
    inst = Installation(os.path.abspath(args.work))
    results = {"sizes": {}, "terminal": None}
    for cuts in sizes:
        master = os.path.join(args.data, "cuts-%d.dat" % cuts)
        entries = entries_of(os.path.join(args.data, "cuts-%d.json" % cuts))
        runs = args.runs_huge if cuts >= 10_000_000 else args.runs_large if cuts >= 1_000_000 else args.runs
        size = {"bytes": os.path.getsize(master), "entries": entries, "runs": runs, "scenarios": {},
                "load": os.getloadavg()}
        copies = []
        for scenario in scenarios:
            samples = []
            for _ in range(runs):
                samples.append(run_scenario(talvenor, inst, master, scenario, entries))
                copies.append(time_copy(master, inst.copy))
            size["scenarios"][scenario] = {
                "whole": statistics.median(s["whole"] for s in samples),
                "to_list": statistics.median(s["to_list"] for s in samples),
                "step": statistics.median(s["step"] for s in samples),
                "max_rss_kb": max(s["max_rss_kb"] for s in samples),
            }
            print("  %8d cuts  %-17s whole %8.3f s  step %8.3f s  peak %6d KB"
                  % (cuts, scenario, size["scenarios"][scenario]["whole"],
                     size["scenarios"][scenario]["step"], size["scenarios"][scenario]["max_rss_kb"]),
                  flush=True)
        size["copy"] = statistics.median(copies)
        print("  %8d cuts  copy + fsync      %8.3f s" % (cuts, size["copy"]), flush=True)
        results["sizes"][str(cuts)] = size
    below_million = [c for c in sizes if c < 1_000_000]
    if below_million and not args.no_terminal:
        cuts = max(below_million)
        results["terminal"] = dict(cuts=cuts, **terminal_bytes(
            talvenor, inst, os.path.join(args.data, "cuts-%d.dat" % cuts)))
    with open(args.out, "w") as out:
        json.dump(results, out, indent=1)


if __name__ == "__main__":
    sys.exit(main())
