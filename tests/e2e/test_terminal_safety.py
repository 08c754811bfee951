"""No byte of a data file ever reaches the terminal as a control code: the shown fields
of a cuts file carry every byte value, and every byte the program sends to its terminal
(a pty of our own) must be printable UTF-8 or one of the renderer's own CSI sequences.
In an 8-bit locale (KOI8-R) no byte 80h-9Fh may be sent at all: there each is a C1
control."""

from __future__ import annotations

import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import termios
import time
import unittest

from e2e_case import E2ETestCase
from programs import PROMPT_PAUSE, WAIT_TIMEOUT, elvor038_bin
from record_files import cuts_bytes, make_cut
from upgrade_support import lay_out_upgrade

# Control Sequence Introducer, parameters, intermediates, final byte.
CSI = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]")

# Bytes that a field cannot carry: 1Ah ends the data and NUL is dropped on reading. A
# double quote can stand only inside an unquoted field (below).
UNREADABLE = {0x00, 0x1A, 0x22}


def shown_field_cuts() -> list[list[bytes]]:
    """Cuts whose four shown fields, together, hold every other byte value; the cells
    are 15, 27, 6 and 14 columns wide, so each field holds at most that many bytes."""
    values = [b for b in range(256) if b not in UNREADABLE]
    widths = (15, 27, 6, 14)
    cuts = []
    while values:
        fields = []
        for width in widths:
            fields.append(bytes(values[:width]))
            values = values[width:]
        cuts.append(make_cut(*fields, mark="1" if len(cuts) % 2 else "0"))
    return cuts


def run_in_pty(argv: list[str], cwd: str, env: dict[str, str], steps: list[tuple[bytes, bytes, float]],
               done=lambda: False, rows: int = 25, typing: bytes = b"") -> bytes:
    """Runs `argv` on a pty of `rows` x 80 and returns every byte it (and what it hands
    over to) wrote to the terminal. Each step (marker, keys, quiet) types its keys once
    the output holds the marker and nothing more has come for `quiet` seconds; after the
    last step `typing` (if any) is typed every half a prompt pause, for a key prompt that
    cannot be seen. The run is over when the terminal closes or, after the last step,
    when `done()` says so."""
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
    output = bytearray()
    pending = list(steps)
    deadline = time.monotonic() + WAIT_TIMEOUT
    last_output = time.monotonic()
    last_typed = 0.0
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break  # the program and its successor have closed the terminal
                if not chunk:
                    break
                output += chunk
                last_output = time.monotonic()
            elif pending and pending[0][0] in output and time.monotonic() - last_output >= pending[0][2]:
                os.write(master, pending.pop(0)[1])
            elif not pending and done():
                break
            elif not pending and typing and time.monotonic() - last_typed >= PROMPT_PAUSE / 2:
                os.write(master, typing)
                last_typed = time.monotonic()
    finally:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(pid, 0)
        os.close(master)
    return bytes(output)


def locale_charmap(env: dict[str, str]) -> str:
    result = subprocess.run(["locale", "charmap"], capture_output=True, text=True,
                            env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), **env})
    return result.stdout.strip()


def eight_bit_locale(name: str, source: str, charmap: str, scratch: str) -> dict[str, str]:
    """The environment of locale `name` (e.g. ru_RU.KOI8-R): the system's own when it is
    installed, else one that localedef makes from `source` and `charmap` in `scratch`,
    reached through LOCPATH."""
    env = {"LC_ALL": name}
    if locale_charmap(env) == charmap:
        return env
    folder = os.path.join(scratch, "locales")
    os.makedirs(folder, exist_ok=True)
    # localedef exits non-zero on mere warnings; the charmap below says if it worked.
    subprocess.run(["localedef", "-i", source, "-f", charmap, os.path.join(folder, name)],
                   capture_output=True)
    env["LOCPATH"] = folder
    return env


class RendererSendsNoDataControls(E2ETestCase):

    def test_every_byte_value_in_the_shown_fields(self) -> None:
        inst = self.make_installation()
        data = cuts_bytes(shown_field_cuts())
        # A double quote inside an unquoted profile code: P"Q reads as those three bytes.
        quoted = make_cut(b"PLACEHOLDER")
        unquoted = cuts_bytes([quoted]).replace(b'"PLACEHOLDER"', b'P"Q', 1)
        inst.write_cuts(data + unquoted)
        inst.write_parambas([["lumora", "0", ""]])
        inst.add_suite_standins()
        inst.install_talvenor()

        ready = "Διάλεξε".encode()
        keys = [b"\x1b[B", b"\x1b[B", b"\x1b[A", b"\x1b"]
        output = run_in_pty([inst.talvenor_path], inst.work, inst.program_env(TERM="xterm-256color"),
                            steps=[(ready, key, 0.0) for key in keys], done=lambda: bool(inst.standins_started()))

        self.assertIn("morvissa.exe", inst.standins_started(), "the run did not get to its end")
        text = CSI.sub(b"", output)
        self.assertNotIn(b"\x1b", text, "an escape byte outside the renderer's CSI sequences")
        controls = sorted({b for b in text if b < 0x20 or b == 0x7F})
        self.assertEqual(controls, [], f"control bytes sent outside escape sequences: {controls}")
        decoded = text.decode("utf-8")  # fails on a byte that is no UTF-8
        c1 = sorted({hex(ord(ch)) for ch in decoded if 0x80 <= ord(ch) <= 0x9F})
        self.assertEqual(c1, [], "C1 control characters sent")
        # The data did get through, as glyphs: ► for 10h, ↑ for 18h, ↓ for 19h, ⌂ for 7Fh.
        for glyph in "►↑↓⌂☺♪◙":
            self.assertIn(glyph, decoded)


class EightBitCharset(E2ETestCase):
    """KOI8-R has box lines, ° and ² at 80h-9Fh: a description FDh "0;PWNED" F8h would
    reach the terminal as 9Dh "0;PWNED" 9Ch, an operating system command, if these
    glyphs were sent as they are. Every byte of a run is read, reports included."""

    needs = ("talvenor", "ELVOR038")

    def koi8r_env(self, inst) -> dict[str, str]:
        env = eight_bit_locale("ru_RU.KOI8-R", "ru_RU", "KOI8-R", inst.base)
        self.assertEqual(locale_charmap(env), "KOI8-R",
                         "no KOI8-R locale: localedef needs the locales package")
        return {**inst.program_env(TERM="xterm-256color"), **env}

    def assertNoControls(self, output: bytes) -> None:
        text = CSI.sub(b"", output)
        self.assertNotIn(b"\x1b", text, "an escape byte outside the renderer's CSI sequences")
        controls = sorted({hex(b) for b in text if b < 0x20 or b == 0x7F or 0x80 <= b <= 0x9F})
        self.assertEqual(controls, [], "control bytes sent")

    def test_selection_screen_and_break_report(self) -> None:
        inst = self.make_installation()
        inst.write_cuts(cuts_bytes([make_cut(b"P-1", b"\xfd0;PWNED\xf8")] + shown_field_cuts()))
        inst.write_parambas([["lumora", "0", ""]])
        inst.add_suite_standins()
        inst.install_talvenor()
        # Texts reach the terminal word by word: the renderer skips the blanks that stand.
        steps = [(b"?0;PWNED?", b"\x03", 0.0), (b"system", b"x", PROMPT_PAUSE)]
        output = run_in_pty([inst.talvenor_path], inst.work, self.koi8r_env(inst), steps)
        self.assertIn(b"*Break*", output, "the run did not get to its report")
        self.assertNoControls(output)
        # The double frame lines are KOI8-R's own (A0h, A1h); the single ones are "?".
        self.assertIn(b"\xa0", output)
        self.assertIn(b"\xa1", output)

    def test_upgrade_report(self) -> None:
        inst = self.make_installation(dos=True, path_dat=False)
        inst.install_program(elvor038_bin(), "ELVOR038", inst.work)
        elvor038 = os.path.join(inst.work, "ELVOR038")
        steps = [(b"system", b"x", PROMPT_PAUSE)]
        output = run_in_pty([elvor038], inst.work, {**self.koi8r_env(inst), **inst.env}, steps, rows=30)
        self.assertIn(b"ELVOR038", output, "the run did not get to its report")
        self.assertNoControls(output)

    def test_upgrade_on_a_terminal_that_is_not_its_own(self) -> None:
        # No controlling terminal (a session of its own), standard output a terminal:
        # the texts go there as lines, in the terminal's charset.
        inst = self.make_installation(dos=True)
        lay_out_upgrade(inst)
        env = {**self.koi8r_env(inst), **inst.env}
        master, slave = os.openpty()
        try:
            child = subprocess.Popen([os.path.join(inst.work, "ELVOR038")], cwd=inst.work, env=env,
                                     stdin=subprocess.DEVNULL, stdout=slave, stderr=slave,
                                     start_new_session=True)
            os.close(slave)
            output = bytearray()
            while True:
                ready, _, _ = select.select([master], [], [], WAIT_TIMEOUT)
                self.assertTrue(ready, "the upgrade hung")
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break  # every writer has closed the terminal
                if not chunk:
                    break
                output += chunk
            self.assertEqual(child.wait(timeout=WAIT_TIMEOUT), 0)
        finally:
            os.close(master)
        self.assertEqual(inst.standins_started(), ["dulmenir.exe"], bytes(output))
        self.assertIn(b" Arci anavatmisis", output)  # " Αρχή αναβάθμισης" without Greek
        self.assertNoControls(bytes(output).replace(b"\r\n", b""))


if __name__ == "__main__":
    unittest.main()
