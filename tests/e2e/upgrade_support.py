"""What the upgrade program's end-to-end tests add to an Installation: a release
in an installation's _tmp folder, the archives folder that `diefth` names, the program
itself in the work folder, and a stand-in command interpreter for COMSPEC that logs its
arguments and does the copy and del of the lines it is given.

The layout (Installation(dos=True) of the harness, root C:\\ROOT\\ on DOS_DRIVE_C):

    <base>/work/ELVOR038, elvor038.log, path.dat   the current folder of the program
    <base>/c/ROOT/ _tmp/ (release) _dat/parambas.dat dulmenir.exe (a stand-in)
    <base>/c/DOWN/                                  the archives, diefth = C:\\DOWN\\
"""

from __future__ import annotations

import os

from installations import Installation
from programs import elvor038_bin

PROGRAMS = ("varn01", "vintor", "talvenor", "ostralin")
START = " Αρχή αναβάθμισης"
END = " Τέλος αναβάθμισης"
KEPT = " μένει στο _tmp: η αντιγραφή στη ρίζα απέτυχε"
NOT_RECORDED = " Η αναβάθμιση δεν ολοκληρώθηκε: η έκδοση δεν καταχωρήθηκε"
ARCHIVES = ("a.zip", "AB.ZIP", "abc.zip", "abcd.zip", "release.txt")
ARCHIVES_LEFT = ("abcd.zip", "release.txt")  # "???.zip" takes one to three letters


def release_bytes(name: str) -> bytes:
    return f"new {name}\r\n".encode("ascii") + bytes(range(256))


def old_bytes(name: str) -> bytes:
    return f"old {name}\r\n".encode("ascii")


def lay_out_upgrade(inst: Installation, release: tuple[str, ...] | None = None,
                    release_string: str = "3.8", diefth: str | None = "C:\\DOWN\\",
                    dulmenir: bool = True) -> None:
    """A release in _tmp (`release`: file names, by default both files of every program),
    old program files in the root, elvorthm.tmp, parambas.dat (ekdosi, diefth unless
    None, lumora), the archives in c/DOWN, the program and a file of its own in work/,
    and a dulmenir.exe stand-in unless `dulmenir` is False."""
    if release is None:
        release = tuple(p + e for p in PROGRAMS for e in (".exe", ".obj"))
    for name in release:
        with open(os.path.join(inst.tmp, name), "wb") as f:
            f.write(release_bytes(name.lower()))
    for name in (p + e for p in PROGRAMS for e in (".exe", ".obj")):
        with open(os.path.join(inst.root, name), "wb") as f:
            f.write(old_bytes(name))
    inst.write_record_file(os.path.join(inst.tmp, "elvorthm.tmp"), [[release_string, "notes"]])
    records = [["ekdosi", "3.7", "the installed release"]]
    if diefth is not None:
        records.append(["diefth", diefth, "release archives"])
    records.append(["lumora", "0", ""])
    inst.write_parambas(records)
    down = os.path.join(inst.base, "c", "DOWN")
    os.makedirs(down, exist_ok=True)
    for name in ARCHIVES:
        with open(os.path.join(down, name), "wb") as f:
            f.write(name.encode())
    inst.install_program(elvor038_bin(), "ELVOR038", inst.work)
    with open(os.path.join(inst.work, "elvor038.log"), "wb") as f:
        f.write(b"a file of the upgrade program's own\r\n")
    if dulmenir:
        inst.add_standin("dulmenir.exe")


def archives_folder(inst: Installation) -> str:
    return os.path.join(inst.base, "c", "DOWN")


def replacement_lines(root: str = "C:\\ROOT\\") -> list[str]:
    """The sixteen command lines of the program files, in order."""
    lines = []
    for name in PROGRAMS:
        source = root + "_tmp\\" + name
        lines += [f"copy {source}.exe {root[:-1]}", f"copy {source}.obj {root[:-1]}",
                  f"del {source}.exe", f"del {source}.obj"]
    return lines


# A command interpreter for COMSPEC: "/C" and the line as its two arguments. It logs
# them (tab-separated, one start a line) and does what copy and del would, with DOS
# names (drive letters from DOS_DRIVE_X, case-blind) and "?"/"*" masks.
_INTERPRETER = r'''#!/usr/bin/env python3
import os, sys
with open(LOG, "a", encoding="utf-8") as log:
    log.write("\t".join(sys.argv[1:]) + "\n")

def host(name):
    if len(name) >= 2 and name[1] == ":":
        base, name = os.environ["DOS_DRIVE_" + name[0].upper()], name[2:]
    else:
        base = "."
    parts = [p for p in name.replace("\\", "/").split("/") if p]
    path = "/" if name.startswith(("\\", "/")) and base == "." else base
    for part in parts:
        found = [e for e in os.listdir(path) if e.lower() == part.lower()] if os.path.isdir(path) else []
        path = os.path.join(path, found[0] if found else part)
    return path

def part_match(mask, name):
    if not mask:
        return not name
    if mask[0] == "*":
        return True
    if mask[0] == "?":
        return part_match(mask[1:], name[1:]) if name else part_match(mask[1:], name)
    return bool(name) and mask[0].lower() == name[0].lower() and part_match(mask[1:], name[1:])

def match(mask, name):
    m, _, me = mask.rpartition(".") if "." in mask else (mask, "", "")
    n, _, ne = name.rpartition(".") if "." in name else (name, "", "")
    return part_match(m, n) and part_match(me, ne)

words = sys.argv[2].split()
if words[0] == "copy":
    source, target = host(words[1]), host(words[2])
    if not os.path.isfile(source):
        print("File not found - " + words[1])
        print("        0 file(s) copied")
        sys.exit(1)
    if os.path.isdir(target):
        existing = [e for e in os.listdir(target) if e.lower() == os.path.basename(source).lower()]
        target = os.path.join(target, existing[0] if existing else os.path.basename(source))
    with open(source, "rb") as f, open(target, "wb") as g:
        g.write(f.read())
    print("        1 file(s) copied")
elif words[0] == "del":
    path = host(words[1])
    folder, mask = os.path.split(path)
    folder = folder or "."
    gone = [e for e in sorted(os.listdir(folder)) if os.path.isfile(os.path.join(folder, e)) and match(mask, e)]
    for e in gone:
        os.remove(os.path.join(folder, e))
    if not gone:
        print("File not found")
'''


def add_logging_interpreter(inst: Installation) -> tuple[str, str]:
    """Writes the stand-in interpreter into the installation's base folder; gives its
    path (for COMSPEC) and the path of its log."""
    log = os.path.join(inst.base, "comspec.log")
    path = os.path.join(inst.base, "command.py")
    with open(path, "w", encoding="utf-8") as f:
        f.write(_INTERPRETER.replace("LOG", repr(log), 1))
    os.chmod(path, 0o755)
    return path, log


def interpreter_log(log: str) -> list[list[str]]:
    """The interpreter's starts: the arguments of each."""
    if not os.path.exists(log):
        return []
    with open(log, encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f]
