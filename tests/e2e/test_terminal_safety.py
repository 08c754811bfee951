"""No byte of a data file ever reaches the terminal as a control code: the shown fields
of a cuts file carry every byte value, and every byte the program sends to its terminal
(a pty of our own) must be printable UTF-8 or one of the renderer's own CSI sequences."""

from __future__ import annotations

import fcntl
import os
import pty
import re
import select
import signal
import struct
import termios
import time
import unittest

from harness import WAIT_TIMEOUT, E2ETestCase, make_cut, cuts_bytes, record_bytes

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

        output = self.run_in_pty(inst, keys=[b"\x1b[B", b"\x1b[B", b"\x1b[A", b"\x1b"])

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

    def run_in_pty(self, inst, keys: list[bytes]) -> bytes:
        """Runs talvenor on a pty of 80x25, types `keys` once the list is shown, and
        returns every byte it wrote to the terminal until the hand-over."""
        pid, master = pty.fork()
        if pid == 0:
            try:
                os.chdir(inst.work)
                env = inst.program_env(TERM="xterm-256color")
                os.execve(inst.talvenor_path, [inst.talvenor_path], env)
            finally:
                os._exit(127)
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        output = bytearray()
        pending = list(keys)
        deadline = time.monotonic() + WAIT_TIMEOUT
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
                elif pending and "Διάλεξε".encode() in output:
                    os.write(master, pending.pop(0))
                elif not pending and inst.standins_started():
                    break
        finally:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            os.waitpid(pid, 0)
            os.close(master)
        return bytes(output)


if __name__ == "__main__":
    unittest.main()
