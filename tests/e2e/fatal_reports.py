"""The fatal error report as the programs write it, as patterns to match: the line in
the output of a run, and the same line as it shows on a row of the screen."""

from __future__ import annotations

import re

REPORT_RE = (r"\r\n{message} in line No line number in module {module} "
             r"at address [0-9A-F]{{4}}:[0-9A-F]{{4}}\r\n")


def fatal_report_pattern(message: str, module: str) -> bytes:
    """The fatal report line as a regular expression over bytes."""
    return REPORT_RE.format(message=re.escape(message), module=module).encode("ascii")


def screen_report_pattern(message: str) -> str:
    """The fatal report line of the cut-order program as it shows on the screen (one
    row of text)."""
    return (re.escape(message) + r" in line No line number in module TALVENOR"
            r" at address [0-9A-F]{4}:[0-9A-F]{4}")
