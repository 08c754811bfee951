"""Throw-away installations for the end-to-end tests: a fresh temp folder with the work
folder and its path.dat, a root with its folders, the suite's files written by the
shared writer (InstallationFiles), the built program and stand-ins for the suite's
other programs, each of which logs its start to root/standins.log."""

from __future__ import annotations

import os
import shlex
import shutil
import sys
import tempfile
from dataclasses import dataclass

from programs import keep_temp, sanitizer_options, talvenor_bin
from record_files import read_record_file, split_cuts, write_record_file

# tools/ is on sys.path once record_files is imported, just above.
from suite_files import FOLDERS, InstallationFiles  # noqa: E402

__all__ = ["FOLDERS", "Installation", "StandinRun"]


@dataclass
class StandinRun:
    """One start of a stand-in: its file name, its current folder and `stty -g` of its
    terminal ("" when it had none)."""
    name: str
    cwd: str
    stty: str


class Installation(InstallationFiles):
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
        self.env: dict[str, str] = {}
        work = os.path.join(self.base, "work")
        if dos:
            drive = os.path.join(self.base, "c")
            root, root_text = os.path.join(drive, "ROOT"), "C:\\ROOT\\"
            self.env["DOS_DRIVE_C"] = drive
        else:
            root = os.path.join(self.base, "root")
            root_text = root + "/"
        super().__init__(root, work, root_text, capitals)
        self.lay_out(FOLDERS, path_dat)

    # Paths

    def find(self, folder: str, name: str) -> str | None:
        """The host path of `name` in `folder`, found without regard to case."""
        for entry in os.listdir(folder):
            if entry.lower() == name.lower():
                return os.path.join(folder, entry)
        return None

    # Files

    write_record_file = staticmethod(write_record_file)
    read_record_file = staticmethod(read_record_file)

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
