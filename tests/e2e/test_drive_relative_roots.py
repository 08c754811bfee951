"""A root in path.dat on a drive but not at its root, "C:ROOT\\": it lies in the drive's
current folder, which is the current folder of the program where that lies inside the
folder that DOS_DRIVE_C maps, else the drive's root. The cut-order program starts in a
real terminal from each such folder, shows the list of the root it found there and
hands over to that root's vintor.exe; the upgrade copies into the root it found."""

import os

from cutorder_case import CutOrderCase
from cutorder_files import cut, numbered_entries, one_field_per_line_bytes, rearranged, tag_of
from installations import Installation
from record_files import write_record_file
from test_upgrade import ALL_FILES, UpgradeCase
from upgrade_support import lay_out_upgrade


class DriveRelativeRoot(CutOrderCase):

    def drive_installation(self, started_in: str, root: str, path_dat: bytes | str) -> tuple[Installation, str]:
        """An installation on drive C: (<base>/c) with its root at c/<root>, and the
        current folder c/<started_in> (or <base>/work for None) holding path.dat."""
        inst = self.make_installation(dos=True, path_dat=False)
        drive = inst.env["DOS_DRIVE_C"]
        new_root = os.path.join(drive, *root.split("/"))
        if new_root != inst.root:
            os.makedirs(os.path.dirname(new_root), exist_ok=True)
            os.rename(inst.root, new_root)
            inst.root = new_root
        work = inst.work if started_in is None else os.path.join(drive, *started_in.split("/"))
        os.makedirs(work, exist_ok=True)
        write_record_file(os.path.join(work, "path.dat"), [[path_dat]])
        # The stand-ins write their log into the root they were made in: after the move.
        inst.add_suite_standins()
        inst.install_talvenor()
        inst.write_parambas([["lumora", "0", "μεταφορά"]])
        return inst, work

    def test_the_root_is_found_in_the_drives_current_folder(self):
        # (label, current folder below the drive or None for one outside it, root below
        # the drive, path.dat's root)
        cases = (
            ("inside the drive", "WORK", "WORK/ROOT", "C:ROOT\\"),
            ("inside, in other case", "WORK", "WORK/ROOT", "c:root\\"),
            ("a folder deeper", "JOBS/WORK", "JOBS/WORK/ROOT", "C:ROOT\\"),
            ("up from the current folder", "WORK", "ROOT", "C:..\\ROOT\\"),
            ("a Greek folder", "ΕΡΓΑ", "ΕΡΓΑ/ROOT", "C:ROOT\\"),
            ("a Greek root", "WORK", "WORK/ΡΙΖΑ", "C:ριζα\\"),
            ("outside the drive: the drive's root", None, "ROOT", "C:ROOT\\"),
        )
        cuts = [cut(f"p{n:02d}", e) for n, e in enumerate(numbered_entries(3), 1)]
        for label, started_in, root, path_dat in cases:
            with self.subTest(label):
                inst, work = self.drive_installation(started_in, root, path_dat)
                inst.write_cuts(cuts, "line")
                pane = self.start_pane([inst.talvenor_path], work, env=inst.env)
                self.wait_selection(pane)
                pane.send("Down")
                self.wait_bar(pane, 5)
                pane.send("Enter")
                self.wait_standin(inst, "vintor.exe")
                moved, remaining = rearranged(cuts, 2)
                self.assertEqual(tag_of(inst.read_cuts()[0]), "p02")
                self.assertEqual(inst.read_cuts_bytes(), one_field_per_line_bytes(moved + remaining))
                self.assertEqual(inst.standins_started(), ["vintor.exe"])
                # The next program starts in the folder the program was started in.
                self.assertEqual(inst.standin_log()[0].cwd, os.path.realpath(work))

    def test_a_root_that_lies_only_at_the_drives_root_is_not_found_inside(self):
        # Run from c/WORK, "C:ROOT\" is c/WORK/ROOT, which is not there; c/ROOT is not
        # taken in its place.
        inst, work = self.drive_installation("WORK", "ROOT", "C:ROOT\\")
        inst.write_cuts([cut("p01", numbered_entries(1)[0])], "line")
        pane = self.start_pane([inst.talvenor_path], work, env=inst.env)
        pane.wait_for(lambda screen: any("Path not found" in row for row in screen))
        pane.answer_prompt()
        self.assertEqual(pane.wait_exit(), 255, pane.dump())
        self.assertEqual(inst.standins_started(), [])


class UpgradeFromAFolderOfTheDrive(UpgradeCase):
    """The upgrade run from a folder of drive C:. For the root C:\\ its copy target is
    "C:", which DOS took as the drive's current folder; here the files go into the root
    they replace. A root C:ROOT\\ is the current folder's ROOT, copies and all."""

    def test_the_release_goes_into_the_root(self):
        # (label, the root below the drive, path.dat's root)
        for label, root, root_text in (("the root C:\\", "", "C:\\"),
                                       ("the root C:ROOT\\", "WORK/ROOT", "C:ROOT\\")):
            with self.subTest(label):
                inst = self.make_installation(dos=True, path_dat=False)
                drive = inst.env["DOS_DRIVE_C"]
                if root:
                    new_root = os.path.join(drive, *root.split("/"))
                    os.makedirs(os.path.dirname(new_root))
                    os.rename(inst.root, new_root)
                    inst.root = new_root
                else:
                    inst.env["DOS_DRIVE_C"] = drive = inst.root  # the root is the drive
                inst.work = os.path.join(drive, "WORK")
                os.makedirs(inst.work, exist_ok=True)
                inst.root_text = root_text
                inst.write_path_dat()
                lay_out_upgrade(inst, diefth=None)
                pane = self.start_upgrade(inst)
                self.finish(pane)
                self.assert_replaced(inst, ALL_FILES)
                self.assertEqual(inst.standins_started(), ["dulmenir.exe"])
                left_in_work = sorted(n for n in os.listdir(inst.work) if n.lower() in ALL_FILES)
                self.assertEqual(left_in_work, [], "nothing is copied into the current folder")
