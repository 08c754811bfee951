#!/usr/bin/env python3
"""What an upgrade changed in the demo installation.

    upgrade_changes.py snapshot DEMO FILE   notes every file of the installation
    upgrade_changes.py report DEMO FILE     tells what has changed since that note

The installation is DEMO/work, DEMO/root with its folders and DEMO/zip, the archives.
A file is noted by its place, its size and a digest of its bytes; the parameter file is
noted field by field, so that the report can name the parameters that changed."""

from __future__ import annotations

import hashlib
import json
import os
import sys

# suite_files.py, the suite's shared reader of record files, lies next to this script
# in a demo's tools folder, and in the source tree's tools/.
_here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [_here, os.path.join(_here, os.pardir, "tools")]

from suite_files import read_record_file  # noqa: E402

PLACES = ("work", "root", "root/_tmp", "root/_dat", "zip")


def files(demo: str) -> dict[str, list]:
    noted = {}
    for place in PLACES:
        folder = os.path.join(demo, place)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    data = f.read()
                noted[f"{place}/{name}"] = [len(data), hashlib.sha256(data).hexdigest()]
    return noted


def parameters(demo: str) -> dict[str, str]:
    """name -> value of root/_dat/parambas.dat, read as the programs read it, fields in
    threes (the first record of a name counts)."""
    path = os.path.join(demo, "root", "_dat", "parambas.dat")
    if not os.path.exists(path):
        return {}
    fields = read_record_file(path)
    values = {}
    for i in range(0, len(fields) - 2, 3):
        values.setdefault(fields[i].decode("cp737"), fields[i + 1].decode("cp737"))
    return values


def snapshot(demo: str, note: str) -> None:
    with open(note, "w", encoding="utf-8") as f:
        json.dump({"files": files(demo), "parameters": parameters(demo)}, f, indent=1)


def report(demo: str, note: str) -> None:
    with open(note, encoding="utf-8") as f:
        before = json.load(f)
    now_files, old_files = files(demo), before["files"]
    now_parameters, old_parameters = parameters(demo), before["parameters"]
    lines = []
    for name in sorted(set(old_files) | set(now_files)):
        old, new = old_files.get(name), now_files.get(name)
        if old == new:
            continue
        if old is None:
            lines.append(f"  new       {name} ({new[0]} bytes)")
        elif new is None:
            lines.append(f"  deleted   {name}")
        else:
            lines.append(f"  replaced  {name} ({old[0]} -> {new[0]} bytes)")
    for name in sorted(set(old_parameters) | set(now_parameters)):
        old, new = old_parameters.get(name), now_parameters.get(name)
        if old != new:
            lines.append(f"  parameter {name}: {old!r} -> {new!r}")
    kept = sorted(n for n in now_files if old_files.get(n) == now_files[n] and not n.startswith("root/_"))
    print("What the upgrade changed:")
    print("\n".join(lines) if lines else "  nothing")
    print("Left as they were: " + ", ".join(kept))


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("snapshot", "report"):
        sys.exit("usage: upgrade_changes.py snapshot|report DEMO FILE")
    (snapshot if sys.argv[1] == "snapshot" else report)(sys.argv[2], sys.argv[3])
