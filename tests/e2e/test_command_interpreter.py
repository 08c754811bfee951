"""The upgrade's command lines through a COMSPEC interpreter, in a real terminal: its
output shows as the DOS console shows it, and COMSPEC may be a DOS path. The cut-order
program runs no command line; these cases are the upgrade's.

The stand-in interpreters are shell scripts that act only on the first command line
(the file `first` marks it) and let every later line pass, so that an upgrade that goes
on after the case finishes."""

from __future__ import annotations

import os
import shlex
import shutil

from cut_fixtures import BellCounter
from harness import E2ETestCase, glyphs
from upgrade_support import START, add_logging_interpreter, interpreter_log, lay_out_upgrade, replacement_lines

kPrompt = "Hit any key to return to system"


def write_script(path: str, text: str) -> str:
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, 0o755)
    return path


class InterpreterCase(E2ETestCase):
    needs = ("ELVOR038",)

    def upgrade(self):
        inst = self.make_installation(dos=True)
        lay_out_upgrade(inst)
        return inst

    def start_upgrade(self, inst, comspec: str, **env):
        return self.start_pane([os.path.join(inst.work, "ELVOR038")], inst.work,
                               env={**inst.env, "COMSPEC": comspec, **env}, rows=30, columns=80, truecolor=True)


# On the first command line: prints text with CR, BS, BEL and TAB once the test is
# ready to count bells, then waits until the test has looked at the screen.
CONSOLE_OUTPUT = r"""#!/bin/sh
[ -e {first} ] && exit 0
: > {first}
while [ ! -e {go} ]; do sleep 0.02; done
printf 'abcdef\rXY\n'
printf 'abc\b\bX\r\n'
printf '\b\bstart\n'
printf 'a\tbc\tdefghijk\tl\n'
printf 'ring\a!\n'
printf 'count 10%%\rcount 20%%\rcount 30%%\n'
printf 'esc\033 ff\014 nul\000 end\n'
printf '0123456789012345678901234567890123456789012345678901234567890123456789012345678\tX\n'
while [ ! -e {done} ]; do sleep 0.02; done
"""


class ConsoleOutput(InterpreterCase):

    def test_control_bytes_act_as_on_the_dos_console(self):
        inst = self.upgrade()
        go, done = os.path.join(inst.base, "go"), os.path.join(inst.base, "done")
        script = write_script(os.path.join(inst.base, "print.sh"), CONSOLE_OUTPUT.format(
            first=shlex.quote(os.path.join(inst.base, "first")), go=shlex.quote(go), done=shlex.quote(done)))
        pane = self.start_upgrade(inst, script)
        pane.wait_for(START)
        bells = BellCounter(pane, os.path.join(inst.base, "pane-output"))
        open(go, "w").close()
        expected = [
            "XYcdef",
            "aXc",
            "start",
            "a       bc      defghijk        l",
            "ring!",
            "count 30%",
            "esc" + glyphs(b"\x1b") + " ff" + glyphs(b"\x0c") + " nul  end",
            ("0123456789" * 8)[:79],  # the tab fills column 80, X goes on the next row
            "X",
        ]
        try:
            screen = pane.wait_for(lambda rows: rows[2 + len(expected) - 1].rstrip() == "X")
        finally:
            open(done, "w").close()
        self.assertEqual([row.rstrip() for row in screen[2:2 + len(expected)]],
                         [line.rstrip() for line in expected], pane.dump())
        self.assertEqual(bells.wait_for(1), 1)
        self.assertEqual(pane.wait_exit(), 0, pane.dump())


class ComspecInDosForm(InterpreterCase):

    def test_a_dos_path_goes_through_the_drive_map(self):
        inst = self.upgrade()
        interpreter, log = add_logging_interpreter(inst)
        tools = os.path.join(inst.base, "c", "Tools")
        os.makedirs(tools)
        shutil.move(interpreter, os.path.join(tools, "Cmd.Com"))
        pane = self.start_upgrade(inst, "C:\\TOOLS\\CMD.COM")
        self.assertEqual(pane.wait_exit(), 0, pane.dump())
        lines = replacement_lines() + ["del C:\\DOWN\\???.zip", "del elvor*.*"]
        self.assertEqual(interpreter_log(log), [["/C", line] for line in lines])
        self.assertEqual(inst.standins_started(), ["dulmenir.exe"])

    def test_one_that_cannot_be_found_cannot_be_started(self):
        for comspec in ("C:\\TOOLS\\NONE.COM", "Q:\\CMD.COM", "C:\\TO|OLS\\CMD.COM"):
            with self.subTest(comspec=comspec):
                inst = self.upgrade()
                pane = self.start_upgrade(inst, comspec)
                pane.wait_for(kPrompt)
                self.assertTrue(any("Illegal function call" in row for row in pane.screen()), pane.dump())
                pane.answer_prompt()
                self.assertEqual(pane.wait_exit(), 255, pane.dump())
                self.assertEqual(inst.standins_started(), [])
