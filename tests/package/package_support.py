"""What the install and package tests share: the folders they work in, and commands
run with an environment that no outer make or locale leaks into.

Environment (set by tests/CMakeLists.txt): SOURCE_DIR, the repository; BUILD_DIR, the
build folder of this test run; PACKAGE_TREE, where package_build left the .deb."""

from __future__ import annotations

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE_DIR = os.environ.get("SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ.get("BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
PACKAGE_TREE = os.environ.get("PACKAGE_TREE", os.path.join(BUILD_DIR, "package"))
PACKAGE_NAME = "workshop-cut-order"

# The end-to-end harness (tmux panes, installations) lives beside the e2e tests.
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))


def project_version() -> str:
    """The version that project() in the top CMakeLists.txt gives."""
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(\S+ VERSION ([0-9.]+)", f.read())
    assert match, "no VERSION in the top CMakeLists.txt"
    return match.group(1)


def clean_env(**extra: str) -> dict[str, str]:
    """The test's environment without an outer make's job server or flags, in the C
    locale (tool messages in English), plus `extra`."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("MAKEFLAGS", "MAKELEVEL", "MFLAGS", "DESTDIR") and not k.startswith("LC_")}
    env["LANG"] = "C.UTF-8"
    env.update(extra)
    return env


def run(argv: list[str], cwd: str | None = None, env: dict[str, str] | None = None,
        check: bool = True) -> subprocess.CompletedProcess:
    """Runs a command, its output as text; fails with that output when `check` and the
    command fails."""
    result = subprocess.run(argv, cwd=cwd, env=env if env is not None else clean_env(),
                            capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} exited {result.returncode}:\n"
                             f"{result.stdout}\n{result.stderr}")
    return result


def files_below(root: str) -> set[str]:
    """Every file and link below `root`, as paths relative to it (folders left out)."""
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def the_package(suffix: str) -> str:
    """The one .deb or .ddeb that package_build left in PACKAGE_TREE."""
    found = glob.glob(os.path.join(PACKAGE_TREE, f"*.{suffix}"))
    assert len(found) == 1, f"one .{suffix} in {PACKAGE_TREE}, found {found}"
    return found[0]


class Unpacked:
    """A package extracted (dpkg -x) into a scratch root."""

    def __init__(self, package: str):
        self.root = tempfile.mkdtemp(prefix="deb-root-")
        run(["dpkg-deb", "-x", package, self.root])

    def path(self, relative: str) -> str:
        return os.path.join(self.root, relative)

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)
