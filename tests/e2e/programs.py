"""The programs under test and what every start of them shares: where the built
programs are (TALVENOR_BIN, ELVOR038_BIN), whether temp folders stay (KEEP_E2E=1), the
sanitizers' options of the test run, and how long anything is waited for."""

from __future__ import annotations

import os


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


# Longer than the "short pause" between the key prompt and its key wait.
PROMPT_PAUSE = 1.0

# How long a wait for a screen, an exit or a file goes on before it fails. Only a fault
# takes anywhere near this long; a loaded machine (a 2-core CI running every test file
# at once) must never reach it.
WAIT_TIMEOUT = 30.0
