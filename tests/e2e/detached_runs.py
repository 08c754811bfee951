"""Runs without a terminal: one program with no controlling terminal, standard input
from bytes, the exit code and the exact bytes of its standard output and error. The
program gets only the environment it is given, by default just the sanitizers' options
of the test run (Installation.program_env gives the usual minimal one)."""

from __future__ import annotations

import subprocess
from dataclasses import dataclass
from typing import Sequence

from programs import WAIT_TIMEOUT, sanitizer_options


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
