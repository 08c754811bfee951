"""What the cut-order program must make of its cuts, computed from the fixture cuts: the
profile list (the one list oracle, `listed`), the three list files (proter04/05/06.tmp),
the rearranged and the reduced cuts file, byte for byte.

Cuts are the harness's: 33 CP737 fields, unnamed fields "<tag>.<n>" (field 1 is
"<tag>.1"), so a cut can be recognised wherever it ends up.
"""

from __future__ import annotations

from typing import Sequence

from record_files import GROUP, MARK, cuts_bytes, entry_of, make_cut, record_bytes, to_bytes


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


def marked_flag(cuts, entry) -> bytes:
    """b"1" when a cut of `entry` among `cuts` has a mark value above zero, else b"0".
    The mark is read with float(), which reads the plain numbers ("0", "1", "2", "0.5")
    that fixtures use unless they test the reading of marks itself; those tests give
    the flags they expect (listed's `flags`)."""
    marked = False
    for c in cuts:
        if entry_of(c) == entry:
            try:
                marked |= float(c[MARK - 1].decode("cp737") or 0) > 0
            except ValueError:
                pass
    return b"1" if marked else b"0"


def listed(cuts, flags: Sequence[str | bytes] | None = None) -> list[tuple[bytes, ...]]:
    """The profile list that the cuts give: the working group's distinct entries in the
    order of their first occurrence, each with its marked flag, from `flags` (one per
    entry) or else from the marks of the group's cuts."""
    entries = distinct_entries(cuts)
    if flags is None:
        group = working_group(cuts)
        flags = [marked_flag(group, e) for e in entries]
    assert len(entries) == len(flags), f"{len(entries)} entries, {len(flags)} flags"
    return [(*e, to_bytes(f)) for e, f in zip(entries, flags)]


def profile_list(cuts, flags: Sequence[str | bytes] | None = None) -> bytes:
    """proter06.tmp: the profile list (see listed) in the record format."""
    return b"".join(record_bytes(entry) for entry in listed(cuts, flags))
