"""End-to-end harness: throw-away installations, tmux panes and runs without a terminal.

Python 3.11 standard library only. The pieces:

  Installation   a fresh temp folder with work/path.dat and a root with its folders;
                 record files, cuts, parambas.dat, the built program and stand-ins for
                 the suite's other programs (each logs its start to root/standins.log).
  Pane           one program in a detached tmux session on a private server: keys in,
                 screen text and per-cell colours out, the exit status at the end.
  run_detached   one program with no controlling terminal: exit code and stdout bytes.
  E2ETestCase    base class: skips when a built program or tmux is missing, and cleans
                 up every installation and pane it made.
  ExpectedScreen the cut-order program's screen as it should be (frame, list page, bar,
                 message row), compared with a pane's cells cell by cell.

Screen coordinates are 1-based (row 1 at the top, column 1 at the left), as the
programs count them. Texts in files are CP737 bytes; `str` arguments are encoded
with 'cp737'.

Environment: TALVENOR_BIN, ELVOR038_BIN name the built programs; KEEP_E2E=1 keeps the
temp folders (their paths are printed on stderr).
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
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass
from typing import Callable, Iterable, Sequence

# ---- Programs -----------------------------------------------------------------------


def talvenor_bin() -> str:
    return os.environ.get("TALVENOR_BIN", "")


def elvor038_bin() -> str:
    return os.environ.get("ELVOR038_BIN", "")


def keep_temp() -> bool:
    return os.environ.get("KEEP_E2E") == "1"


def sanitizer_options() -> dict[str, str]:
    """The sanitizers' options of this test run (a build with SANITIZE=ON), which every
    program started here gets on top of its own minimal environment."""
    return {name: os.environ[name] for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")
            if name in os.environ}


# ---- Texts --------------------------------------------------------------------------

# The PC glyphs that the screen shows for the control bytes 00h-1Fh and 7Fh (00h is a
# blank); every other byte shows as its CP737 character.
_LOW_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def to_bytes(text: str | bytes) -> bytes:
    """A text as CP737 bytes (bytes pass unchanged)."""
    return text if isinstance(text, bytes) else text.encode("cp737")


def glyphs(data: str | bytes) -> str:
    """What the screen shows for CP737 bytes: PC glyphs for 00h-1Fh and 7Fh."""
    out = []
    for byte in to_bytes(data):
        if byte < 0x20:
            out.append(_LOW_GLYPHS[byte])
        elif byte == 0x7F:
            out.append("⌂")
        else:
            out.append(bytes([byte]).decode("cp737"))
    return "".join(out)


# ---- Record files -------------------------------------------------------------------


def record_bytes(fields: Iterable[str | bytes]) -> bytes:
    """One record as the programs write it: every field in double quotes, commas
    between, CR LF at the end; no escaping of anything."""
    return b",".join(b'"' + to_bytes(f) + b'"' for f in fields) + b"\r\n"


def write_record_file(path: str, records: Iterable[Iterable[str | bytes]] | bytes) -> None:
    """Writes `records` (each a sequence of fields) in the record format, or raw bytes."""
    data = records if isinstance(records, bytes) else b"".join(record_bytes(r) for r in records)
    with open(path, "wb") as f:
        f.write(data)


class FieldReader:
    """Reads a record file one field at a time, by the rules of the programs' read_field:
    data ends at the end of the file or at the first 1Ah byte; quoted fields run to the
    next quote (commas and line ends inside belong to them); unquoted ones to the next
    comma or CR, trimmed."""

    def __init__(self, data: bytes):
        end = data.find(b"\x1a")
        self.data = data if end < 0 else data[:end]
        self.pos = 0

    def at_end(self) -> bool:
        return self.pos >= len(self.data)

    def _skip_blanks(self) -> None:
        while self.pos < len(self.data) and self.data[self.pos] == 0x20:
            self.pos += 1

    def _consume_line_end(self) -> None:
        # A CR ends a field together with an LF that directly follows it.
        self.pos += 1
        if self.pos < len(self.data) and self.data[self.pos] == 0x0A:
            self.pos += 1

    def read_field(self) -> bytes:
        data = self.data
        self._skip_blanks()
        if self.at_end():
            raise EOFError("Input past end of file")
        if data[self.pos] == 0x22:
            close = data.find(b'"', self.pos + 1)
            if close < 0:
                value, self.pos = data[self.pos + 1:], len(data)
            else:
                value, self.pos = data[self.pos + 1:close], close + 1
            self._skip_blanks()
            if self.pos < len(data):
                if data[self.pos] == 0x2C:
                    self.pos += 1
                elif data[self.pos] == 0x0D:
                    self._consume_line_end()
            return value.replace(b"\x00", b"")
        value = bytearray()
        after_lf = False
        while self.pos < len(data):
            byte = data[self.pos]
            if byte == 0x2C:
                self.pos += 1
                break
            if byte == 0x0D and not after_lf:
                self._consume_line_end()
                break
            self.pos += 1
            if byte == 0x0A:
                after_lf = True
                continue
            if byte == 0x0D:  # directly after a dropped LF: dropped too
                after_lf = False
                continue
            after_lf = False
            if byte != 0x00:
                value.append(byte)
        text = bytes(value).lstrip(b" \t").rstrip(b" ")
        if text.startswith(b'"'):
            close = text.find(b'"', 1)
            text = text[1:] if close < 0 else text[1:close]
        return text


def read_record_file(path: str) -> list[bytes]:
    """Every field of a record file, in order (whatever its lines)."""
    with open(path, "rb") as f:
        reader = FieldReader(f.read())
    fields = []
    while not reader.at_end():
        fields.append(reader.read_field())
    return fields


# ---- Cuts ---------------------------------------------------------------------------

FIELDS_PER_CUT = 33
# Field numbers of a cut, counted from 1.
PROFILE_CODE, PAINT_CODE, PAINT_DESC, PROFILE_DESC, MARK, GROUP = 11, 13, 14, 28, 30, 33
# The line groupings a cut can be written in.
_LAYOUTS = {"five": (7, 7, 7, 7, 5), "one": (1,) * FIELDS_PER_CUT, "line": (FIELDS_PER_CUT,)}


def make_cut(profile_code: str | bytes = "P-100", profile_desc: str | bytes = "ΠΡΟΦΙΛ",
             paint_code: str | bytes = "RAL", paint_desc: str | bytes = "ΒΑΦΗ",
             mark: str | bytes = "0", group: str | bytes = "1",
             fields: dict[int, str | bytes] | None = None, tag: str = "c") -> list[bytes]:
    """A cut: 33 CP737 fields. The named fields as given; every other field n reads
    "<tag>.<n>" unless `fields` ({number: value}) says otherwise, so that a cut can be
    recognised wherever it ends up."""
    cut = [to_bytes(f"{tag}.{n}") for n in range(1, FIELDS_PER_CUT + 1)]
    for number, value in ((PROFILE_CODE, profile_code), (PROFILE_DESC, profile_desc),
                          (PAINT_CODE, paint_code), (PAINT_DESC, paint_desc),
                          (MARK, mark), (GROUP, group), *(fields or {}).items()):
        cut[number - 1] = to_bytes(value)
    return cut


def entry_of(cut: Sequence[bytes]) -> tuple[bytes, bytes, bytes, bytes]:
    """The profile entry of a cut: profile code, profile description, paint code, paint
    description, in this order."""
    return (cut[PROFILE_CODE - 1], cut[PROFILE_DESC - 1], cut[PAINT_CODE - 1], cut[PAINT_DESC - 1])


def cuts_bytes(cuts: Iterable[Sequence[str | bytes]], layout: str = "five") -> bytes:
    """Cuts in the record format, grouped into lines by `layout`: 'five' (7,7,7,7,5
    fields per line), 'one' (one field per line) or 'line' (all 33 on one line)."""
    out = []
    for cut in cuts:
        assert len(cut) == FIELDS_PER_CUT, f"a cut has {FIELDS_PER_CUT} fields, not {len(cut)}"
        start = 0
        for width in _LAYOUTS[layout]:
            out.append(record_bytes(cut[start:start + width]))
            start += width
    return b"".join(out)


def split_cuts(fields: Sequence[bytes]) -> list[list[bytes]]:
    """Fields read from a cuts file, 33 to a cut."""
    assert len(fields) % FIELDS_PER_CUT == 0, f"{len(fields)} fields are no whole number of cuts"
    return [list(fields[i:i + FIELDS_PER_CUT]) for i in range(0, len(fields), FIELDS_PER_CUT)]


# ---- Installation -------------------------------------------------------------------

FOLDERS = ("_dat", "_bak", "_tmp", "_txt", "_dwg", "_vel", "_man", "_bat")


@dataclass
class StandinRun:
    """One start of a stand-in: its file name, its current folder and `stty -g` of its
    terminal ("" when it had none)."""
    name: str
    cwd: str
    stty: str


class Installation:
    """A throw-away installation in a fresh temp folder:

        <base>/work/path.dat     the current folder of the programs
        <base>/root/ _dat ...    the root (host-style path.dat text "<root>/")
        <base>/c/ROOT/ _DAT ...  with dos=True: path.dat "C:\\ROOT\\", DOS_DRIVE_C=<base>/c

    capitals=True spells the folders and the files written through this class in
    capitals (_DAT\\ALAKOPA.DAT, PARAMBAS.DAT, VINTOR.EXE). `env` holds what a program
    run here needs on top of the usual environment (DOS_DRIVE_C). path.dat is written
    unless path_dat=False."""

    def __init__(self, dos: bool = False, capitals: bool = False, path_dat: bool = True):
        self.base = os.path.realpath(tempfile.mkdtemp(prefix="e2e-"))
        self.capitals = capitals
        self.work = os.path.join(self.base, "work")
        os.mkdir(self.work)
        self.env: dict[str, str] = {}
        if dos:
            drive = os.path.join(self.base, "c")
            self.root = os.path.join(drive, "ROOT")
            self.root_text = "C:\\ROOT\\"
            self.env["DOS_DRIVE_C"] = drive
        else:
            self.root = os.path.join(self.base, "root")
            self.root_text = self.root + "/"
        os.makedirs(self.root)
        for folder in FOLDERS:
            os.mkdir(os.path.join(self.root, self.name(folder)))
        if path_dat:
            self.write_path_dat()

    # Paths

    def name(self, name: str) -> str:
        """A file or folder name in this installation's spelling."""
        return name.upper() if self.capitals else name

    def folder(self, folder: str) -> str:
        """The host path of an installation folder ("_dat", "_tmp", ...)."""
        return os.path.join(self.root, self.name(folder))

    @property
    def dat(self) -> str:
        return self.folder("_dat")

    @property
    def tmp(self) -> str:
        return self.folder("_tmp")

    @property
    def cuts_path(self) -> str:
        return os.path.join(self.dat, self.name("alakopa.dat"))

    @property
    def parambas_path(self) -> str:
        return os.path.join(self.dat, self.name("parambas.dat"))

    def find(self, folder: str, name: str) -> str | None:
        """The host path of `name` in `folder`, found without regard to case."""
        for entry in os.listdir(folder):
            if entry.lower() == name.lower():
                return os.path.join(folder, entry)
        return None

    # Files

    def write_path_dat(self, data: bytes | None = None) -> None:
        """path.dat in the work folder: the root as one quoted field, or raw bytes."""
        write_record_file(os.path.join(self.work, "path.dat"),
                          data if data is not None else [[self.root_text]])

    write_record_file = staticmethod(write_record_file)
    read_record_file = staticmethod(read_record_file)

    def write_cuts(self, cuts: Iterable[Sequence[str | bytes]] | bytes, layout: str = "five") -> bytes:
        """The cuts file _dat/alakopa.dat; returns the bytes written."""
        data = cuts if isinstance(cuts, bytes) else cuts_bytes(cuts, layout)
        with open(self.cuts_path, "wb") as f:
            f.write(data)
        return data

    def read_cuts_bytes(self) -> bytes:
        path = self.find(self.dat, "alakopa.dat")
        assert path, f"no alakopa.dat in {self.dat}: {os.listdir(self.dat)}"
        with open(path, "rb") as f:
            return f.read()

    def read_cuts(self) -> list[list[bytes]]:
        """The cuts of _dat/alakopa.dat as the programs read them, 33 fields each."""
        path = self.find(self.dat, "alakopa.dat")
        assert path, f"no alakopa.dat in {self.dat}: {os.listdir(self.dat)}"
        return split_cuts(read_record_file(path))

    def write_parambas(self, records: Iterable[Iterable[str | bytes]] | bytes) -> None:
        """_dat/parambas.dat: records of (name, value, remark), or raw bytes."""
        write_record_file(self.parambas_path, records)

    # Programs

    def install_program(self, source: str, name: str, folder: str | None = None) -> str:
        """Copies a built program into the root (or `folder`) as `name`, executable."""
        target = os.path.join(folder or self.root, name)
        shutil.copyfile(source, target)
        os.chmod(target, 0o755)
        return target

    def install_talvenor(self) -> str:
        """The built talvenor as root/talvenor.exe (TALVENOR.EXE in capitals)."""
        return self.install_program(talvenor_bin(), self.name("talvenor.exe"))

    @property
    def talvenor_path(self) -> str:
        return os.path.join(self.root, self.name("talvenor.exe"))

    @property
    def standin_log_path(self) -> str:
        return os.path.join(self.root, "standins.log")

    def add_standin(self, name: str, body: str = "") -> str:
        """An executable /bin/sh script root/<name> (spelled as given) that appends its
        name, its current folder and `stty -g` (when standard input is a terminal) to
        root/standins.log, runs `body` (more shell lines, if any) and exits 0."""
        path = os.path.join(self.root, name)
        log = shlex.quote(self.standin_log_path)
        with open(path, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\n"
                    "modes=''\n"
                    "if [ -t 0 ]; then modes=$(stty -g); fi\n"
                    f"printf '%s\\t%s\\t%s\\n' {shlex.quote(name)} \"$(pwd -P)\" \"$modes\" >> {log}\n"
                    f"{body}\n"
                    "exit 0\n")
        os.chmod(path, 0o755)
        return path

    def add_suite_standins(self) -> None:
        """Stand-ins for every program the cut-order program may start."""
        for name in ("vintor.exe", "lumorax.exe", "tirva.exe", "morvissa.exe"):
            self.add_standin(self.name(name))

    def standin_log(self) -> list[StandinRun]:
        """The stand-ins' starts so far, in order."""
        if not os.path.exists(self.standin_log_path):
            return []
        with open(self.standin_log_path, encoding="utf-8") as f:
            return [StandinRun(*line.rstrip("\n").split("\t", 2)) for line in f if line.strip()]

    def standins_started(self) -> list[str]:
        return [run.name for run in self.standin_log()]

    def program_env(self, **extra: str) -> dict[str, str]:
        """A minimal environment for a program run here: PATH, HOME, LANG, the
        sanitizers' options of the test run and `env`."""
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.base,
               "LANG": "C.UTF-8", **sanitizer_options()}
        env.update(self.env)
        env.update(extra)
        return env

    def cleanup(self) -> None:
        if keep_temp():
            print(f"KEEP_E2E: installation kept in {self.base}", file=sys.stderr)
        else:
            shutil.rmtree(self.base, ignore_errors=True)


# ---- Colours ------------------------------------------------------------------------

# The standard VGA palette, as 24-bit colour.
VGA_RGB = (
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170),
    (170, 0, 0), (170, 0, 170), (170, 85, 0), (170, 170, 170),
    (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255),
    (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255),
)
# VGA colour k as one of the 16 ANSI colours: the two orders differ in the red and blue
# bits (VGA 1 blue is ANSI 4, VGA 4 red is ANSI 1). The table is its own inverse.
VGA_TO_ANSI = (0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15)

# Palette indices by name, for readable assertions.
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHT_GREY = range(8)
DARK_GREY, LIGHT_BLUE, LIGHT_GREEN, LIGHT_CYAN, LIGHT_RED, LIGHT_MAGENTA, YELLOW, WHITE = range(8, 16)


def sgr_foreground(vga: int, truecolor: bool = False) -> str:
    """The SGR parameters that show VGA colour `vga` as a foreground."""
    if truecolor:
        return "38;2;%d;%d;%d" % VGA_RGB[vga]
    ansi = VGA_TO_ANSI[vga]
    return str(30 + ansi if ansi < 8 else 90 + ansi - 8)


def sgr_background(vga: int, truecolor: bool = False) -> str:
    if truecolor:
        return "48;2;%d;%d;%d" % VGA_RGB[vga]
    ansi = VGA_TO_ANSI[vga]
    return str(40 + ansi if ansi < 8 else 100 + ansi - 8)


@dataclass(frozen=True)
class Colour:
    """A colour as the terminal holds it: kind 'default', 'ansi' (0-15), 'index'
    (38;5;n, 16-255) or 'rgb' (value = (r, g, b))."""
    kind: str = "default"
    value: int | tuple[int, int, int] = 0

    def vga(self) -> int | None:
        """The VGA palette index this colour shows, or None (the terminal's default, or
        a colour outside the palette). 24-bit colours match within 4 per channel, so
        that 6-bit DAC values scaled either way (42 -> 168 or 170) count alike."""
        if self.kind == "ansi":
            return VGA_TO_ANSI[self.value]
        if self.kind == "rgb":
            for index, rgb in enumerate(VGA_RGB):
                if all(abs(a - b) <= 4 for a, b in zip(rgb, self.value)):
                    return index
        return None


DEFAULT = Colour()


@dataclass(frozen=True)
class ScreenCell:
    char: str
    fg: Colour
    bg: Colour
    bold: bool = False
    reverse: bool = False

    @property
    def fg_vga(self) -> int | None:
        return self.fg.vga()

    @property
    def bg_vga(self) -> int | None:
        return self.bg.vga()


_SGR_OR_ESCAPE = re.compile(r"\x1b\[([0-9;:]*)([A-Za-z])|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b.")


def _colour_from(params: list[int], i: int) -> tuple[Colour, int]:
    """Parses 38/48's arguments at params[i:] (after the 38/48); returns the colour and
    the index after it."""
    if i < len(params) and params[i] == 5 and i + 1 < len(params):
        n = params[i + 1]
        return (Colour("ansi", n) if n < 16 else Colour("index", n)), i + 2
    if i < len(params) and params[i] == 2 and i + 3 < len(params):
        return Colour("rgb", tuple(params[i + 1:i + 4])), i + 4
    return DEFAULT, len(params)


def parse_cells(text: str, rows: int, columns: int) -> list[list[ScreenCell]]:
    """Parses `capture-pane -p -e` output into rows x columns cells. The SGR state runs
    on from line to line, as tmux writes it; rows and columns missing from the capture
    are blanks in the default colours."""
    fg, bg, bold, reverse = DEFAULT, DEFAULT, False, False
    grid: list[list[ScreenCell]] = []
    for line in text.split("\n")[:rows]:
        row: list[ScreenCell] = []
        pos = 0
        for match in itertools.chain(_SGR_OR_ESCAPE.finditer(line), [None]):
            end = match.start() if match else len(line)
            for char in line[pos:end]:
                row.append(ScreenCell(char, fg, bg, bold, reverse))
            if match is None:
                break
            pos = match.end()
            if match.group(2) != "m":
                continue
            raw = match.group(1).replace(":", ";")
            params = [int(p) if p else 0 for p in raw.split(";")] if raw else [0]
            i = 0
            while i < len(params):
                p = params[i]
                i += 1
                if p == 0:
                    fg, bg, bold, reverse = DEFAULT, DEFAULT, False, False
                elif p == 1:
                    bold = True
                elif p == 22:
                    bold = False
                elif p == 7:
                    reverse = True
                elif p == 27:
                    reverse = False
                elif 30 <= p <= 37:
                    fg = Colour("ansi", p - 30)
                elif 90 <= p <= 97:
                    fg = Colour("ansi", p - 90 + 8)
                elif 40 <= p <= 47:
                    bg = Colour("ansi", p - 40)
                elif 100 <= p <= 107:
                    bg = Colour("ansi", p - 100 + 8)
                elif p == 39:
                    fg = DEFAULT
                elif p == 49:
                    bg = DEFAULT
                elif p == 38:
                    fg, i = _colour_from(params, i)
                elif p == 48:
                    bg, i = _colour_from(params, i)
        row = row[:columns]
        row.extend(ScreenCell(" ", DEFAULT, DEFAULT) for _ in range(columns - len(row)))
        grid.append(row)
    while len(grid) < rows:
        grid.append([ScreenCell(" ", DEFAULT, DEFAULT) for _ in range(columns)])
    return grid


# ---- tmux panes ---------------------------------------------------------------------

# Longer than the "short pause" between the key prompt and its key wait.
PROMPT_PAUSE = 1.0

# How long a wait for a screen, an exit or a file goes on before it fails. Only a fault
# takes anywhere near this long; a loaded machine (a 2-core CI running every test file
# at once) must never reach it.
WAIT_TIMEOUT = 30.0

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


def _running(pid: int) -> bool:
    """Whether process `pid` still runs (a zombie has let go of everything it held)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as f:
            return f.read().rpartition(")")[2].split()[0] != "Z"
    except OSError:
        return False


def _wait_gone(pid: int) -> None:
    """Waits until process `pid` has ended, as the hang-up of its terminal ends it (at
    most WAIT_TIMEOUT seconds: a test that needs it gone then fails on its own)."""
    deadline = time.monotonic() + WAIT_TIMEOUT
    while _running(pid) and time.monotonic() < deadline:
        time.sleep(0.02)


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
            _wait_gone(pid)


# ---- Runs without a terminal --------------------------------------------------------


@dataclass
class Run:
    code: int
    stdout: bytes
    stderr: bytes


def run_detached(argv: Sequence[str], cwd: str, env: dict[str, str] | None = None,
                 stdin: bytes = b"", timeout: float = 2 * WAIT_TIMEOUT) -> Run:
    """Runs a program with no controlling terminal (a session of its own), standard
    input from `stdin` and standard output and error into pipes; gives the exit code
    and the exact bytes."""
    result = subprocess.run(list(argv), cwd=cwd, env=env if env is not None else sanitizer_options(),
                            input=stdin, capture_output=True, start_new_session=True,
                            timeout=timeout)
    return Run(result.returncode, result.stdout, result.stderr)


# ---- Base test case -----------------------------------------------------------------

REPORT_RE = (r"\r\n{message} in line No line number in module {module} "
             r"at address [0-9A-F]{{4}}:[0-9A-F]{{4}}\r\n")


def fatal_report_pattern(message: str, module: str) -> bytes:
    """The fatal report line as a regular expression over bytes."""
    return REPORT_RE.format(message=re.escape(message), module=module).encode("ascii")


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


# ---- The cut-order program's screen, as it should look -----------------------------

SELECTION_PROMPT = "Διάλεξε το προφίλ που θέλεις να κόψεις πρώτο."
kTableRow = "               │                           ║      │              "
CELL_COLUMNS = (1, 17, 45, 52)
CELL_WIDTHS = (15, 27, 6, 14)


class ExpectedScreen:
    """A model of what the cut-order program's screen should show: per cell a character
    and a VGA foreground (None where only the blank counts). Starts as the frame with
    an empty table, as every screen of the program has it after the list preparation;
    the selection screen's contents are added with the methods below."""

    def __init__(self, rows: int = 25, columns: int = 80):
        self.grid: list[list[tuple[str, int | None]]] = [[(" ", None)] * columns for _ in range(rows)]
        self._frame()

    def put(self, row: int, column: int, text: str, fg: int) -> None:
        for i, char in enumerate(text):
            self.grid[row - 1][column - 1 + i] = (char, fg)

    def separator(self, focus: int) -> None:
        self.put(24, 1, "─" * 65 + "┴" + "─" * 14, LIGHT_BLUE)
        columns = {1: range(1, 66, 2), 2: range(67, 80, 2), 3: range(1, 80, 2)}.get(focus, ())
        for column in columns:
            self.put(24, column, "↑" if focus in (1, 2) else "↓", YELLOW)

    def _frame(self) -> None:
        self.separator(1)
        self.put(1, 66, "│", LIGHT_BLUE)
        self.put(2, 66, "╪" + "═" * 14, LIGHT_BLUE)
        for row in range(3, 24):
            self.put(row, 1, " " * 65 + "│" + " " * 14, LIGHT_BLUE)
        self.put(4, 67, "═" * 14, LIGHT_BLUE)
        self.put(1, 1, "Κωδικός        │Περιγραφή                  ║Κωδικ.│Περιγραφή     ", YELLOW)
        self.put(2, 1, "προφίλ         │προφίλ                     ║βαφής │βαφής         ", YELLOW)
        self.put(3, 1, "═══════════════╪═══════════════════════════╬══════╪══════════════", YELLOW)
        self.put(5, 67, "══►: Μενού", YELLOW)
        self.put(6, 67, "Συνέχεια      ", DARK_GREY)
        self.put(7, 67, "Διαγραφή      ", DARK_GREY)
        self.put(8, 67, "Επιστροφή     ", DARK_GREY)
        self.put(1, 67, "Tirva - P3    ", LIGHT_GREEN)
        self.put(3, 67, "Αυτόματο      ", LIGHT_GREEN)
        self.clear_table()

    def clear_table(self) -> None:
        for row in range(4, 24):
            self.put(row, 1, kTableRow, LIGHT_GREEN)

    def message(self, text: str, fg: int) -> None:
        """The message row: the text padded with blanks to 80 characters."""
        self.put(25, 1, text.ljust(80), fg)

    def entries(self, entries: Sequence[tuple[bytes, bytes, bytes, bytes, bytes]]) -> None:
        """A page of the profile list on rows 4 on: each entry's four texts cut to their
        cells, dot leaders behind the texts of a marked entry (flag exactly "1")."""
        for k, entry in enumerate(entries):
            row = 4 + k
            texts, flag = entry[:4], entry[4]
            for column, width, text in zip(CELL_COLUMNS, CELL_WIDTHS, texts):
                if flag == b"1":
                    self.put(row, column, "·" * width, LIGHT_GREEN)
                self.put(row, column, glyphs(to_bytes(text)[:width]), LIGHT_GREEN)

    def highlight(self, row: int, first: int = 1, last: int = 65) -> None:
        for column in range(first, last + 1):
            self.grid[row - 1][column - 1] = (self.grid[row - 1][column - 1][0], LIGHT_MAGENTA)

    def selection(self, entries) -> "ExpectedScreen":
        """The selection screen waiting for a key on the first page: the prompt, the
        page and the bar on row 4."""
        self.message(SELECTION_PROMPT, YELLOW)
        self.entries(entries[:20])
        self.highlight(4)
        return self

    def differences(self, cells: list[list[ScreenCell]], background: int = BLACK,
                    limit: int = 30) -> list[str]:
        """Where the shown cells differ from the model: the character everywhere, the
        background everywhere, the foreground wherever a character is not a blank."""
        out = []
        for r, (want_row, got_row) in enumerate(zip(self.grid, cells), 1):
            for c, ((char, fg), got) in enumerate(zip(want_row, got_row), 1):
                problems = []
                if got.char != char:
                    problems.append(f"char {got.char!r} (want {char!r})")
                if got.bg_vga != background:
                    problems.append(f"bg {got.bg} (want VGA {background})")
                if char != " " and fg is not None and got.fg_vga != fg:
                    problems.append(f"fg {got.fg} (want VGA {fg})")
                if problems:
                    out.append(f"row {r} col {c}: " + ", ".join(problems))
        if len(out) > limit:
            out = out[:limit] + [f"... and {len(out) - limit} more"]
        return out


def selection_shown(cells: list[list[ScreenCell]]) -> bool:
    """The selection screen waits for a key: its prompt stands on row 25 and the bar
    (light magenta) on row 4."""
    prompt = "".join(c.char for c in cells[24])
    return prompt.startswith(SELECTION_PROMPT) and cells[3][0].fg_vga == LIGHT_MAGENTA
