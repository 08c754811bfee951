"""The demo: make_demo.sh lays out a fresh installation, and the program runs in it."""

import os
import shutil
import subprocess
import tempfile

from cutorder_screen import selection_shown
from e2e_case import E2ETestCase
from programs import talvenor_bin
from record_files import entry_of, read_record_file, split_cuts

kRepo = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
kMakeDemo = os.path.join(kRepo, "demo", "make_demo.sh")
kStandins = ("vintor.exe", "lumorax.exe", "tirva.exe", "morvissa.exe", "dulmenir.exe")
# The end of every stand-in's message row: once it shows, the whole message is drawn.
kStandinKeys = "r: again  q: leave"


def standin_message(pane) -> str:
    """Row 25 once a stand-in's message stands there in full."""
    return pane.wait_for(lambda screen: kStandinKeys in screen[24])[24]


class Demo(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.base = tempfile.mkdtemp(prefix="e2e-demo-")
        self.addCleanup(shutil.rmtree, self.base, True)
        self.demo = os.path.join(os.path.realpath(self.base), "demo")

    def make_demo(self):
        result = subprocess.run([kMakeDemo, self.demo, talvenor_bin()], capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))

    def test_layout(self):
        # A leftover of an earlier demo is removed: the layout is fresh every time.
        os.makedirs(os.path.join(self.demo, "root", "_dat"))
        with open(os.path.join(self.demo, "root", "_dat", "leftover.dat"), "w") as f:
            f.write("old")
        self.make_demo()
        root = os.path.join(self.demo, "root")
        self.assertEqual(read_record_file(os.path.join(self.demo, "work", "path.dat")),
                         [(root + "/").encode()])
        self.assertTrue({"_dat", "_bak", "_tmp", "_txt", "_dwg", "_vel", "_man", "_bat"}
                        <= set(os.listdir(root)))
        self.assertEqual(sorted(os.listdir(os.path.join(root, "_dat"))),
                         ["alakopa.dat", "parambas.dat"])
        for name in ("talvenor.exe",) + kStandins:
            self.assertTrue(os.access(os.path.join(root, name), os.X_OK), name)
        with open(talvenor_bin(), "rb") as a, open(os.path.join(root, "talvenor.exe"), "rb") as b:
            self.assertEqual(a.read(), b.read(), "root/talvenor.exe is a copy of the build")

        parameters = read_record_file(os.path.join(root, "_dat", "parambas.dat"))
        names = parameters[0::3]
        self.assertEqual(parameters[names.index(b"lumora") * 3 + 1], b"0")
        self.assertIn(b"ekdosi", names)
        self.assertIn(b"diefth", names)

        cuts = split_cuts(read_record_file(os.path.join(root, "_dat", "alakopa.dat")))
        self.assertGreaterEqual(len(cuts), 50)
        groups = [cut[32] for cut in cuts]
        self.assertEqual(len(set(groups)), 2, "two working groups")
        first_group = {entry_of(cut) for cut in cuts if cut[32] == groups[0]}
        self.assertGreater(len(first_group), 20, "more than one page of entries")
        self.assertTrue(any(cut[29] == b"1" for cut in cuts), "some cuts are marked")
        descriptions = {cut[27].decode("cp737") for cut in cuts}
        self.assertIn("ΚΑΣΑ ΠΑΡΑΘΥΡΟΥ 45", descriptions)

    def start_demo(self):
        self.make_demo()
        work = os.path.join(self.demo, "work")
        return self.start_pane(["../root/talvenor.exe"], work)

    def test_list_then_esc_reaches_morvissa(self):
        pane = self.start_demo()
        cells = pane.wait_for(selection_shown, cells=True)
        rows = ["".join(c.char for c in row) for row in cells]
        # The first entry is marked: dot leaders behind its texts.
        self.assertTrue(rows[3].startswith("P-4501·········│ΚΑΣΑ ΠΑΡΑΘΥΡΟΥ 45··"), pane.dump())
        self.assertTrue(all(rows[r][15] == "│" and rows[r][0] != " " for r in range(3, 23)),
                        f"a full page of 20 entries:\n{pane.dump()}")
        pane.send("Escape")
        self.assertTrue(standin_message(pane).startswith("morvissa.exe"), pane.dump())
        # r runs the cut order again, q leaves.
        pane.send("r")
        pane.wait_for(lambda cells: selection_shown(cells)
                      and "morvissa" not in "".join(c.char for c in cells[24]), cells=True)
        pane.send("Escape")
        self.assertTrue(standin_message(pane).startswith("morvissa.exe"), pane.dump())
        pane.send("q")
        self.assertEqual(pane.wait_exit(), 0)

    def test_choice_reaches_vintor_with_the_entry_first(self):
        # (moves of the bar, vintor.exe's message row): the chosen entry named by its
        # codes and description; a description too long for the row loses whole words.
        cases = ((0, "P-4501 ΚΑΣΑ ΠΑΡΑΘΥΡΟΥ 45 RAL9016"),
                 (2, "P-6001 ΚΑΣΑ ΠΟΡΤΑΣ 60 RAL9016"),
                 (11, "T-8801 ΚΑΣΑ … RAL9016"),
                 (12, "P-4501 ΚΑΣΑ ΠΑΡΑΘΥΡΟΥ 45 AN-SIL"))
        for moves, entry in cases:
            with self.subTest(moves=moves):
                pane = self.start_demo()
                pane.wait_for(selection_shown, cells=True)
                for _ in range(moves):
                    pane.send("Down")
                pane.send("Enter")
                self.assertEqual(standin_message(pane).rstrip(),
                                 f"vintor.exe would cut first: {entry}  {kStandinKeys}", pane.dump())
                pane.send("q")
                self.assertEqual(pane.wait_exit(), 0)
