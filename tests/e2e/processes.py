"""Processes that the tests start or signal, seen through /proc: whether one has ended,
and waiting until it has."""

from __future__ import annotations

import time

# How long a signalled program may take to be gone: it would otherwise run for ever.
GONE_WITHIN = 5.0


def process_gone(pid: int) -> bool:
    """Whether `pid` has ended (gone, or a zombie that nobody has reaped yet: a zombie has
    let go of everything it held)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        return True


def wait_gone(pid: int, timeout: float = GONE_WITHIN) -> bool:
    """Waits until `pid` has ended, at most `timeout` seconds; whether it has."""
    deadline = time.monotonic() + timeout
    while not process_gone(pid):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True
