"""The upgrade demo: make_upgrade_demo.sh lays out a fresh installation with a release
waiting, and the upgrade program brings it in there."""

import os
import shutil
import subprocess
import tempfile

from e2e_case import E2ETestCase
from programs import elvor038_bin, talvenor_bin
from record_files import read_record_file

kRepo = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
kMakeDemo = os.path.join(kRepo, "demo", "make_upgrade_demo.sh")
kFolders = {"_dat", "_bak", "_tmp", "_txt", "_dwg", "_vel", "_man", "_bat"}


def file_bytes(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


class UpgradeDemo(E2ETestCase):
    needs = ("talvenor", "ELVOR038")

    def setUp(self):
        super().setUp()
        self.base = tempfile.mkdtemp(prefix="e2e-upgrade-demo-")
        self.addCleanup(shutil.rmtree, self.base, True)
        self.demo = os.path.join(os.path.realpath(self.base), "demo-upgrade")
        self.root = os.path.join(self.demo, "root")
        self.work = os.path.join(self.demo, "work")

    def make_demo(self):
        result = subprocess.run([kMakeDemo, self.demo, talvenor_bin(), elvor038_bin()], capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))

    def read(self, *parts) -> bytes:
        with open(os.path.join(self.demo, *parts), "rb") as f:
            return f.read()

    def test_layout(self):
        os.makedirs(os.path.join(self.root, "_tmp"))
        with open(os.path.join(self.root, "_tmp", "leftover.exe"), "w") as f:
            f.write("old")
        self.make_demo()
        self.assertEqual(read_record_file(os.path.join(self.work, "path.dat")), [b"..\\root\\"])
        self.assertEqual(sorted(os.listdir(self.work)), ["ELVOR038", "elvor038.txt", "path.dat"])
        self.assertEqual(self.read("work", "ELVOR038"), file_bytes(elvor038_bin()))
        self.assertTrue(kFolders <= set(os.listdir(self.root)))
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "_tmp"))),
                         ["elvorthm.tmp", "ostralin.exe", "talvenor.exe", "talvenor.obj",
                          "varn01.exe", "varn01.obj"])
        parameters = read_record_file(os.path.join(self.root, "_dat", "parambas.dat"))
        names = parameters[0::3]
        self.assertEqual(parameters[names.index(b"ekdosi") * 3 + 1], b"3.8")
        self.assertEqual(parameters[names.index(b"diefth") * 3 + 1], b"..\\zip\\")
        self.assertEqual(sorted(os.listdir(os.path.join(self.demo, "zip"))),
                         ["39.zip", "a.zip", "release39.zip", "s39.zip"])
        self.assertTrue(os.access(os.path.join(self.root, "dulmenir.exe"), os.X_OK))

    def test_the_upgrade_in_the_demo(self):
        self.make_demo()
        with open(os.devnull, "rb") as stdin:
            result = subprocess.run(["setsid", "-w", "./ELVOR038"], cwd=self.work, stdin=stdin,
                                    capture_output=True, timeout=30,
                                    env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"})
        out = result.stdout.decode("utf-8")
        self.assertEqual(result.returncode, 0, out + result.stderr.decode(errors="replace"))
        self.assertEqual(sorted(os.listdir(self.work)), ["path.dat"])
        self.assertEqual(self.read("root", "talvenor.exe"), file_bytes(talvenor_bin()))
        self.assertIn(b"release 3.8", self.read("root", "vintor.exe"), "vintor is not in the release")
        self.assertIn(b"release 3.8", self.read("root", "ostralin.obj"))
        self.assertIn(b"release 3.9", self.read("root", "ostralin.exe"))
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "_tmp"))), ["elvorthm.tmp", "install.lck"])
        self.assertEqual(os.listdir(os.path.join(self.demo, "zip")), ["release39.zip"])
        parameters = read_record_file(os.path.join(self.root, "_dat", "parambas.dat"))
        self.assertEqual(parameters[parameters[0::3].index(b"ekdosi") * 3 + 1], b"3.9")
        # dulmenir.exe tells what changed.
        self.assertIn("dulmenir.exe would now start the workshop suite", out)
        self.assertIn("parameter ekdosi: '3.8' -> '3.9'", out)
        self.assertIn("replaced  root/talvenor.exe", out)
        self.assertIn("deleted   work/ELVOR038", out)
        self.assertIn("deleted   zip/a.zip", out)
        self.assertNotIn("root/vintor.exe", out.split("What the upgrade changed:")[1].split("Left as")[0])
