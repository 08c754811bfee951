"""Processes that the tests start or signal, seen through /proc: whether one has ended,
and waiting until it has; the live processes of a session, and the processes that hold
a file that has lost its last name."""

from __future__ import annotations

import os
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


def _stat_fields(pid: int) -> list[str]:
    """/proc/<pid>/stat after the name: state, parent, group, session, ... ([] once gone)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as f:
            return f.read().rsplit(")", 1)[1].split()
    except OSError:
        return []


def _pids() -> list[int]:
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


def session_processes(session: int) -> list[int]:
    """The processes of session `session` that have not ended (zombies left out)."""
    found = []
    for pid in _pids():
        fields = _stat_fields(pid)
        if len(fields) > 3 and fields[0] not in ("Z", "X") and int(fields[3]) == session:
            found.append(pid)
    return sorted(found)


def deleted_file_holders(folder: str) -> list[tuple[int, str]]:
    """(pid, target) of every descriptor of any process that names a file of `folder`
    that has lost its last name: its link reads "<path> (deleted)"."""
    found = []
    prefix = folder.rstrip("/") + "/"
    for pid in _pids():
        try:
            names = os.listdir(f"/proc/{pid}/fd")
        except OSError:
            continue
        for name in names:
            try:
                target = os.readlink(f"/proc/{pid}/fd/{name}")
            except OSError:
                continue
            if target.startswith(prefix) and target.endswith(" (deleted)"):
                found.append((pid, target))
    return found


def wait_until(condition, timeout: float = GONE_WITHIN) -> bool:
    """Waits until `condition()` is true, at most `timeout` seconds; whether it is."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True
