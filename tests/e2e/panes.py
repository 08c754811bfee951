"""tmux panes: one program in a detached tmux session on a private server, keys in,
screen text and per-cell colours out, the exit status at the end; and the count of the
bells that a pane's program rings.

Screen coordinates are 1-based (row 1 at the top, column 1 at the left), as the
programs count them.
"""

from __future__ import annotations

import atexit
import itertools
import os
import re
import shlex
import shutil
import signal
import subprocess
import time
from typing import Callable, Sequence

from processes import wait_gone
from programs import PROMPT_PAUSE, WAIT_TIMEOUT, sanitizer_options
from screen_cells import ScreenCell, parse_cells

_live_servers: set[str] = set()
_server_numbers = itertools.count(1)


def have_tmux() -> bool:
    return shutil.which("tmux") is not None


# Where tmux puts a server's socket when TMUX_TMPDIR is unset, as it is in every tmux
# command run here.
_SOCKET_FOLDER = f"/tmp/tmux-{os.getuid()}"


def _end_server(socket: str) -> None:
    """Ends a private server and removes its socket file, which tmux leaves behind: on a
    machine that is kept, thousands of them would pile up run after run."""
    if socket not in _live_servers:
        return
    subprocess.run(["tmux", "-L", socket, "kill-server"], capture_output=True,
                   env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
    _live_servers.discard(socket)
    try:
        os.unlink(os.path.join(_SOCKET_FOLDER, socket))
    except OSError:
        pass


def _kill_all_servers() -> None:
    for socket in list(_live_servers):
        _end_server(socket)


atexit.register(_kill_all_servers)


class Pane:
    """A command in a detached tmux session on a private server (a socket of its own),
    in a pane of `columns` x `rows` cells. The pane stays after the command ends
    (remain-on-exit), so the last screen and the exit status can be read.

    The command gets exactly this environment: PATH, HOME, LANG=C.UTF-8, the
    sanitizers' options of the test run, TERM=`term` (xterm-256color unless given),
    COLORTERM=truecolor only when `truecolor`, and `env`.
    When `stty_before` names a file, `stty -g` of the pane's terminal is written there
    just before the command starts (in its place, by exec). `startup_delay` seconds
    pass before it starts, so that keys can be typed ahead into the terminal."""

    def __init__(self, argv: Sequence[str], cwd: str, env: dict[str, str] | None = None,
                 rows: int = 25, columns: int = 80, truecolor: bool = False,
                 term: str = "xterm-256color", stty_before: str | None = None, startup_delay: float = 0.0):
        self.rows, self.columns, self.truecolor = rows, columns, truecolor
        self._last_poke = 0.0
        self.socket = f"e2e-{os.getpid()}-{next(_server_numbers)}"
        child_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                     "HOME": os.environ.get("HOME", "/tmp"), "LANG": "C.UTF-8",
                     **sanitizer_options()}
        child_env.update(env or {})
        child_env["TERM"] = term
        if truecolor:
            child_env["COLORTERM"] = "truecolor"
        else:
            child_env.pop("COLORTERM", None)
        command = "exec env -i " + " ".join(
            shlex.quote(f"{k}={v}") for k, v in sorted(child_env.items())) + " " + shlex.join(argv)
        if stty_before:
            command = f"stty -g > {shlex.quote(stty_before)} && {command}"
        if startup_delay:
            command = f"sleep {startup_delay} && {command}"
        # The server itself: a UTF-8 locale, /bin/sh as the shell, and no outer tmux.
        self._server_env = {"PATH": child_env["PATH"], "HOME": child_env["HOME"],
                            "LANG": "C.UTF-8", "SHELL": "/bin/sh", "TERM": "xterm-256color"}
        _live_servers.add(self.socket)
        # Options come first, in the same server command, so that they hold before the
        # command can end.
        self._tmux("set-option", "-g", "remain-on-exit", "on", ";",
                   "set-option", "-g", "status", "off", ";",
                   "set-option", "-g", "history-limit", "100", ";",
                   "new-session", "-d", "-s", "e2e", "-x", str(columns), "-y", str(rows),
                   "-c", cwd, command)

    def _tmux(self, *args: str) -> str:
        result = subprocess.run(["tmux", "-u", "-L", self.socket, "-f", "/dev/null", *args],
                                capture_output=True, env=self._server_env, timeout=20)
        if result.returncode != 0:
            raise RuntimeError(f"tmux {' '.join(args)}: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode("utf-8", errors="replace")

    def pid(self) -> int:
        """The pane's process: the program itself, since the pane execs it."""
        return int(self._display("#{pane_pid}"))

    def _display(self, fmt: str) -> str:
        return self._tmux("display-message", "-p", "-t", "e2e", fmt).strip()

    # Keys

    def send(self, *keys: str) -> None:
        """tmux key names, one key each: 'Up', 'Down', 'Enter', 'Escape', 'C-c',
        'NPage', 'Right', 'F1', 'KP8', a single character 'a', ..."""
        for key in keys:
            self._tmux("send-keys", "-t", "e2e", key)

    def send_bytes(self, data: bytes) -> None:
        """Raw bytes in one go, as a terminal sends a key that is several bytes."""
        self._tmux("send-keys", "-t", "e2e", "-H", *(f"{b:02x}" for b in data))

    def send_text(self, text: str) -> None:
        """Literal text, character by character as typed."""
        self._tmux("send-keys", "-t", "e2e", "-l", text)

    # The screen

    def dead(self) -> bool:
        """Whether the command has ended and tmux has finished with the pane: it closes
        the terminal first and only later, once it has the exit status, scrolls the
        screen to write its "Pane is dead" line on the last row."""
        state = self._display("#{pane_dead}:#{pane_dead_status}#{pane_dead_signal}:#{pid}")
        dead, status, server = state.split(":")
        if dead != "1":
            return False
        if not status:
            # tmux 3.3 now and then misses the SIGCHLD of a command that ends just as
            # its terminal closes, and leaves it a zombie with the pane half dead; a
            # repeated SIGCHLD makes it reap the command and finish the pane.
            now = time.monotonic()
            if now - self._last_poke > 0.2:
                self._last_poke = now
                os.kill(int(server), signal.SIGCHLD)
            return False
        last = self._tmux("capture-pane", "-p", "-S", str(self.rows - 1), "-E",
                          str(self.rows - 1), "-t", "e2e")
        return last.startswith("Pane is dead")

    def _capture(self, escapes: bool) -> str:
        # When the command has ended, tmux scrolls the screen up one row to write its
        # "Pane is dead" line on the last one; the last row of history is then the
        # screen's first row.
        flags = ["-p", "-N"] + (["-e"] if escapes else [])
        for _ in range(3):
            was_dead = self.dead()
            span = ["-S", "-1", "-E", str(self.rows - 2)] if was_dead else []
            text = self._tmux("capture-pane", *flags, *span, "-t", "e2e")
            if self.dead() == was_dead:
                return text
        return text

    def screen(self) -> list[str]:
        """The rows of the screen as text, each `columns` characters wide."""
        lines = self._capture(escapes=False).split("\n")[:self.rows]
        lines += [""] * (self.rows - len(lines))
        return [line[:self.columns].ljust(self.columns) for line in lines]

    def row(self, row: int) -> str:
        return self.screen()[row - 1]

    def text(self, row: int, column: int, length: int) -> str:
        """`length` characters from (row, column)."""
        return self.row(row)[column - 1:column - 1 + length]

    def cells(self) -> list[list[ScreenCell]]:
        """Every cell with its character and colours: cells()[row-1][column-1]."""
        return parse_cells(self._capture(escapes=True), self.rows, self.columns)

    def cell(self, row: int, column: int) -> ScreenCell:
        return self.cells()[row - 1][column - 1]

    def dump(self) -> str:
        """The screen with row numbers, for failure messages."""
        return "\n".join(f"{n:2d}|{line}|" for n, line in enumerate(self.screen(), 1))

    def title(self) -> str:
        return self._display("#{pane_title}")

    def cursor(self) -> tuple[int, int]:
        """The terminal cursor, 1-based (row, column)."""
        x, y = self._display("#{cursor_x} #{cursor_y}").split()
        return int(y) + 1, int(x) + 1

    def cursor_visible(self) -> bool:
        """Whether the terminal shows its cursor (DECTCEM)."""
        return self._display("#{cursor_flag}") == "1"

    # Waiting

    def wait_for(self, condition: str | Callable, timeout: float = WAIT_TIMEOUT, cells: bool = False):
        """Polls every 50 ms until `condition` holds: a text shown on some row, or a
        predicate of the screen rows (of the cells when `cells`). Returns what the
        predicate last saw; fails with the screen on time-out."""
        deadline = time.monotonic() + timeout
        while True:
            seen = self.cells() if cells else self.screen()
            if isinstance(condition, str):
                ok = any(condition in line for line in seen)
            else:
                ok = condition(seen)
            if ok:
                return seen
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {condition!r}; screen:\n{self.dump()}")
            time.sleep(0.05)

    def wait_stable(self, quiet: float = 0.3, timeout: float = WAIT_TIMEOUT) -> list[str]:
        """Waits until the screen has not changed for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last, since = None, time.monotonic()
        while time.monotonic() < deadline:
            now = self._capture(escapes=True)
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return self.screen()
            time.sleep(0.05)
        raise AssertionError(f"screen did not settle; screen:\n{self.dump()}")

    def wait_exit(self, timeout: float = WAIT_TIMEOUT) -> int:
        """The command's exit status once it has ended (128 + n for a signal n)."""
        deadline = time.monotonic() + timeout
        while not self.dead():
            if time.monotonic() > deadline:
                raise AssertionError(f"still running after {timeout} s; screen:\n{self.dump()}")
            time.sleep(0.05)
        status = self._display("#{pane_dead_status}")
        if status:
            return int(status)
        return 128 + int(self._display("#{pane_dead_signal}") or 0)

    def answer_prompt(self, key: str = "x") -> None:
        """Presses `key` at the fatal report's or the break's "Hit any key" prompt once
        the pause before its key wait is surely over (keys typed during the pause are
        thrown away, as the keys typed before the prompt)."""
        time.sleep(PROMPT_PAUSE)
        self.send(key)

    def kill(self) -> None:
        """Ends the server and everything running in it, and waits until the pane's
        command has gone: a program that still runs holds its installation's lock, and
        the next run on that installation would be refused."""
        pid = 0
        if self.socket in _live_servers:
            try:
                dead, _, pane_pid = self._display("#{pane_dead}:#{pane_pid}").partition(":")
                pid = int(pane_pid) if dead != "1" else 0
            except (RuntimeError, ValueError):
                pass
        _end_server(self.socket)
        if pid:
            # At most WAIT_TIMEOUT seconds: a test that needs it gone then fails on its own.
            wait_gone(pid, WAIT_TIMEOUT)


# ---- The bell -------------------------------------------------------------------------


class BellCounter:
    """Counts the bells a pane's program sends, from the moment it is made: tmux copies
    everything the program writes to the terminal into a file (pipe-pane), and every BEL
    byte outside an OSC string is one bell."""

    _osc = re.compile(rb"\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)")

    def __init__(self, pane: Pane, path: str):
        self.pane, self.path = pane, path
        open(path, "wb").close()
        pane._tmux("pipe-pane", "-O", "-t", "e2e", "cat >> " + shlex.quote(path))

    def count(self) -> int:
        with open(self.path, "rb") as f:
            return self._osc.sub(b"", f.read()).count(b"\x07")

    def wait_for(self, count: int, timeout: float = WAIT_TIMEOUT) -> int:
        deadline = time.monotonic() + timeout
        while self.count() < count and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.count()
