"""What the cut-order program must make of its cuts, computed from the fixture cuts: the
three list files (proter04/05/06.tmp), the rearranged and the reduced cuts file, byte
for byte.

Cuts are the harness's: 33 CP737 fields, unnamed fields "<tag>.<n>" (field 1 is
"<tag>.1"), so a cut can be recognised wherever it ends up.
"""

from __future__ import annotations

from typing import Sequence

from record_files import GROUP, MARK, cuts_bytes, entry_of, make_cut, record_bytes


def cut(tag: str, entry: Sequence[str | bytes], mark: str | bytes = "0",
        group: str | bytes = "1") -> list[bytes]:
    """A cut of `entry` (profile code, profile description, paint code, paint
    description), recognisable by `tag`."""
    code, description, paint, paint_description = entry
    return make_cut(code, description, paint, paint_description, mark=mark, group=group, tag=tag)


def tag_of(fields: Sequence[bytes]) -> str:
    return fields[0].decode("cp737").rsplit(".", 1)[0]


def numbered_entries(count: int, prefix: str = "P") -> list[tuple[str, str, str, str]]:
    """`count` distinct entries whose codes show their place: P01, P02, ..."""
    return [(f"{prefix}{n:02d}", f"Προφίλ {n}", f"B{n:02d}", f"Βαφή {n}")
            for n in range(1, count + 1)]


def working_group(cuts):
    key = cuts[0][GROUP - 1]
    return [c for c in cuts if c[GROUP - 1] == key]


def distinct_entries(cuts):
    """The working group's entries, in the order of their first occurrence."""
    seen = []
    for c in working_group(cuts):
        if entry_of(c) not in seen:
            seen.append(entry_of(c))
    return seen


def rearranged(cuts, position: int):
    """(moved, remaining) for the entry at `position` of the profile list."""
    chosen = distinct_entries(cuts)[position - 1]
    key = cuts[0][GROUP - 1]
    hit = [c[GROUP - 1] == key and entry_of(c) == chosen for c in cuts]
    return [c for c, h in zip(cuts, hit) if h], [c for c, h in zip(cuts, hit) if not h]


def five_line_bytes(cuts) -> bytes:
    """Cuts as the program writes them into anadiat1/2.tmp and after a deletion."""
    return cuts_bytes(cuts, "five")


def one_field_per_line_bytes(cuts) -> bytes:
    """Cuts as the program writes the cuts file after a rearrangement."""
    return cuts_bytes(cuts, "one")


def group_cuts_file(cuts) -> bytes:
    """proter04.tmp: entry and mark value of every cut of the working group."""
    return b"".join(record_bytes([*entry_of(c), c[MARK - 1]]) for c in working_group(cuts))


def profile_list(cuts, flags: Sequence[str]) -> bytes:
    """proter06.tmp: the distinct entries with the marked flags given (one per entry)."""
    entries = distinct_entries(cuts)
    assert len(entries) == len(flags), f"{len(entries)} entries, {len(flags)} flags"
    return b"".join(record_bytes([*e, f]) for e, f in zip(entries, flags))
