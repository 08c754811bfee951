#!/usr/bin/env python3
"""Writes a cuts file (alakopa.dat) of the shape the cutting program leaves behind.

Every cut is 33 quoted fields in the five-line layout (7, 7, 7, 7 and 5 fields per
line), CR LF line ends, Greek texts in code page 737. About 5% of the cuts carry the
mark "1" (the others "0"); the cuts fall into two working groups, the first cut's
group holding most of them; the working group holds exactly the number of distinct
profile entries asked for (or one per cut when there are fewer cuts). The file is the
same for the same arguments: the random state is fixed.

    gen_cuts.py CUTS ENTRIES OUTPUT [--info INFO.json]

With --info, also writes the entries at list positions 2 and last (in order of first
appearance in the working group) and the counts, for the benchmark drivers.
"""

import argparse
import json
import os
import random
import sys

# The suite's own writer of cuts files, so that the benchmarks read the very bytes that
# the tests and the demo write.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tools"))
from suite_files import FIELDS_PER_CUT, cut_bytes  # noqa: E402

kMarkedShare = 0.05
kOtherGroupShare = 0.1
kRandomState = 737

kSeries = ["S4500", "S5200", "S6000", "M9000", "E45", "T70"]
kProfileNouns = ["ΚΑΣΑ", "ΦΥΛΛΟ", "ΤΑΜΠΛΑΣ", "ΚΑΪΤΙ", "ΜΠΙΝΙ", "ΟΔΗΓΟΣ", "ΠΡΟΦΙΛ",
                 "ΠΗΧΑΚΙ", "ΣΤΑΘΕΡΟ", "ΚΟΛΩΝΑ", "ΠΟΔΙΑ", "ΖΑΝΤΑ"]
kProfileKinds = ["ΠΑΡΑΘΥΡΟΥ", "ΜΠΑΛΚΟΝΟΠΟΡΤΑΣ", "ΣΥΡΟΜΕΝΟΥ", "ΑΝΟΙΓΟΜΕΝΟΥ",
                 "ΠΟΡΤΑΣ ΕΙΣΟΔΟΥ", "ΠΑΤΖΟΥΡΙΟΥ", "ΒΙΤΡΙΝΑΣ", "ΣΙΤΑΣ"]
kPaints = [("9016", "ΛΕΥΚΟ ΜΑΤ"), ("9010", "ΛΕΥΚΟ ΓΥΑΛΙΣΤΕΡΟ"), ("7016", "ΑΝΘΡΑΚΙ"),
           ("8017", "ΚΑΦΕ ΣΚΟΥΡΟ"), ("1013", "ΙΒΟΥΑΡ"), ("9005", "ΜΑΥΡΟ ΜΑΤ"),
           ("ΑΝΟΔ", "ΑΝΟΔΙΩΣΗ ΦΥΣΙΚΗ"), ("ΞΥΛ1", "ΞΥΛΟΜΙΜΗΣΗ ΚΑΡΥΔΙΑ"),
           ("ΞΥΛ2", "ΞΥΛΟΜΙΜΗΣΗ ΔΡΥΣ"), ("6005", "ΠΡΑΣΙΝΟ ΣΚΟΥΡΟ"), ("", "ΑΒΑΦΟ")]
kPositions = ["ΚΟΥΖΙΝΑ", "ΣΑΛΟΝΙ", "ΥΠΝΟΔΩΜΑΤΙΟ", "ΜΠΑΝΙΟ", "ΓΡΑΦΕΙΟ", "ΕΙΣΟΔΟΣ"]
kCustomers = ["ΠΑΠΑΔΟΠΟΥΛΟΣ", "ΝΙΚΟΛΑΟΥ", "ΓΕΩΡΓΙΟΥ", "ΔΗΜΗΤΡΙΟΥ", "ΚΩΝΣΤΑΝΤΙΝΟΥ"]


def cp737(text):
    return text.encode("cp737")


def make_entries(count, rng):
    """Distinct (profile code, profile description, paint code, paint description)."""
    entries = []
    seen = set()
    while len(entries) < count:
        series = rng.choice(kSeries)
        number = rng.randrange(100, 99999)
        code = f"{series}-{number}"
        description = f"{rng.choice(kProfileNouns)} {rng.choice(kProfileKinds)} {rng.randrange(20, 120)}mm"
        paint_code, paint_description = rng.choice(kPaints)
        entry = (code, description, paint_code, paint_description)
        if entry in seen:
            continue
        seen.add(entry)
        entries.append(tuple(cp737(text) for text in entry))
    return entries


def entry_order(cuts_in_group, entries, rng):
    """Which entry each working-group cut belongs to: every entry at least once."""
    order = list(range(entries)) + [rng.randrange(entries) for _ in range(cuts_in_group - entries)]
    rng.shuffle(order)
    return order


def cut_fields(index, entry, group, marked, rng):
    code, description, paint_code, paint_description = entry
    length = rng.randrange(300, 6500)
    fields = [
        b"2417",                                   # 1 job
        str(index + 1).encode(),                   # 2 line of the job
        str(rng.randrange(1, 9)).encode(),         # 3 pieces
        f"{length}.{rng.randrange(10)}".encode(),  # 4 length in mm
        rng.choice((b"90", b"45", b"67.5")),       # 5 left angle
        rng.choice((b"90", b"45")),                # 6 right angle
        b"6500",                                   # 7 bar length
        str(rng.randrange(1, 400)).encode(),       # 8 bar
        cp737(f"Π{rng.randrange(1, 60)}"),         # 9 position
        cp737(rng.choice(kPositions)),             # 10 room
        code,                                      # 11 profile code
        rng.choice(kSeries).encode(),              # 12 series
        paint_code,                                # 13 paint code
        paint_description,                         # 14 paint description
        str(rng.randrange(0, 3)).encode(),         # 15 left machining
        str(rng.randrange(0, 3)).encode(),         # 16 right machining
        b"0", b"0", b"",                           # 17-19
        f"{rng.randrange(1, 9999) / 100:.2f}".encode(),  # 20 weight
        cp737(rng.choice(kCustomers)),             # 21 customer
        b"12/03/2024",                             # 22 date
        str(rng.randrange(1, 30)).encode(),        # 23 frame
        b"A", b"", b"0",                           # 24-26
        str(6500 - length).encode(),               # 27 offcut
        description,                               # 28 profile description
        b"1",                                      # 29
        b"1" if marked else b"0",                  # 30 mark
        b"", b"0",                                 # 31, 32
        group,                                     # 33 group key
    ]
    assert len(fields) == FIELDS_PER_CUT
    return fields


def generate(cuts, entries_wanted, output):
    rng = random.Random(kRandomState)
    # The first cut is always of the working group; the rest fall into the other group
    # at random, so other-group cuts are interleaved as the cutting program leaves them.
    groups = [0] + [1 if rng.random() < kOtherGroupShare else 0 for _ in range(cuts - 1)]
    in_group = groups.count(0)
    entries_count = min(entries_wanted, in_group)
    entries = make_entries(entries_count, rng)
    order = iter(entry_order(in_group, entries_count, rng))
    first_seen = []
    seen = set()
    with open(output, "wb") as out:
        chunk = []
        for index, group in enumerate(groups):
            if group == 0:
                which = next(order)
                if which not in seen:
                    seen.add(which)
                    first_seen.append(which)
                key = b"1"
            else:
                which = rng.randrange(entries_count)
                key = b"2"
            chunk.append(cut_bytes(cut_fields(index, entries[which], key, rng.random() < kMarkedShare, rng),
                                   "five"))
            if len(chunk) >= 4096:
                out.write(b"".join(chunk))
                chunk.clear()
        out.write(b"".join(chunk))
    return {
        "cuts": cuts,
        "group_cuts": in_group,
        "entries": len(first_seen),
        "second": [f.decode("cp737") for f in entries[first_seen[min(1, len(first_seen) - 1)]]],
        "last": [f.decode("cp737") for f in entries[first_seen[-1]]],
    }


def main():
    parser = argparse.ArgumentParser(description="Writes a cuts file of a realistic shape.")
    parser.add_argument("cuts", type=int)
    parser.add_argument("entries", type=int)
    parser.add_argument("output")
    parser.add_argument("--info", help="where to write the counts and the entries at positions 2 and last")
    args = parser.parse_args()
    if args.cuts < 1 or args.entries < 1:
        sys.exit("gen_cuts.py: CUTS and ENTRIES must be at least 1")
    info = generate(args.cuts, args.entries, args.output)
    if args.info:
        with open(args.info, "w", encoding="utf-8") as out:
            json.dump(info, out, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
