"""The upgrade's command lines through a COMSPEC interpreter, in a real terminal and
without one: the whole command (the interpreter and whatever it started) ends with a
break or a termination signal, a command still reads its keys, its output shows as
the DOS console shows it, and COMSPEC may be a DOS path. The cut-order program runs no
command line; these cases are the upgrade's.

The stand-in interpreters are shell scripts that act only on the first command line
(the file `first` marks it) and let every later line pass, so that an upgrade that goes
on runs to its end."""

from __future__ import annotations

import os
import shlex
import shutil
import signal
import subprocess
import time

from e2e_case import E2ETestCase
from panes import BellCounter
from processes import GONE_WITHIN, process_gone, wait_gone
from programs import WAIT_TIMEOUT, elvor038_bin
from screen_cells import glyphs
from upgrade_support import START, add_logging_interpreter, interpreter_log, lay_out_upgrade, replacement_lines

kPrompt = "Hit any key to return to system"

# Starts, on the first command line, `sleep 20` and a writer that appends to `ticks`
# every 50 ms, notes the three process ids (its own first) and waits for the sleep. Its
# children start with the signals as a command in the foreground has them (a shell's
# background commands would ignore SIGINT). Unless `leader_traps` makes it note the
# signals and wait on, it ends with a signal as sh does; `child_prefix` may make the
# children ignore them.
LONG_COMMAND = """#!/bin/sh
[ -e {first} ] && exit 0
: > {first}
{leader_traps}
{child_prefix} sh -c 'while :; do echo tick >> "$1"; sleep 0.05; done' writer {ticks} &
writer=$!
{child_prefix} sleep 20 &
sleeper=$!
echo "$$ $sleeper $writer" > {pids}.part && mv {pids}.part {pids}
while kill -0 $sleeper 2>/dev/null; do wait $sleeper; done
"""
FOREGROUND_SIGNALS = "env --default-signal=INT,QUIT"
IGNORING_SIGNALS = "env --ignore-signal=TERM,INT,HUP"


def write_script(path: str, text: str) -> str:
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, 0o755)
    return path


def wait_for_file(case, path: str, what: str) -> None:
    deadline = time.monotonic() + WAIT_TIMEOUT
    while not os.path.exists(path):
        case.assertLess(time.monotonic(), deadline, what)
        time.sleep(0.02)


class InterpreterCase(E2ETestCase):
    needs = ("ELVOR038",)

    def upgrade(self):
        inst = self.make_installation(dos=True)
        lay_out_upgrade(inst)
        return inst

    def start_upgrade(self, inst, comspec: str, **env):
        return self.start_pane([os.path.join(inst.work, "ELVOR038")], inst.work,
                               env={**inst.env, "COMSPEC": comspec, **env}, rows=30, columns=80, truecolor=True)


class LongCommand(InterpreterCase):
    """A break or a termination signal during `sleep 20` that the interpreter started:
    everything of the command is gone at once, the break or the termination takes effect
    at once, and nothing of the command writes on after the program has ended."""

    def long_command(self, inst, ignore: bool = False) -> tuple[str, str, str]:
        """The script, the file of its process ids and its ticks file. With `ignore` the
        whole command ignores SIGTERM, SIGINT and SIGHUP; its leader notes each it gets
        in the file `caught`."""
        pids = os.path.join(inst.base, "command.pids")
        ticks = os.path.join(inst.base, "ticks")
        caught = shlex.quote(os.path.join(inst.base, "caught"))
        leader_traps = "".join(f"trap 'echo {name} >> {caught}' {name}\n" for name in ("TERM", "INT", "HUP"))
        script = write_script(os.path.join(inst.base, "long.sh"), LONG_COMMAND.format(
            first=shlex.quote(os.path.join(inst.base, "first")), ticks=shlex.quote(ticks), pids=shlex.quote(pids),
            leader_traps=leader_traps if ignore else "",
            child_prefix=IGNORING_SIGNALS if ignore else FOREGROUND_SIGNALS))
        return script, pids, ticks

    def command_pids(self, pids: str) -> list[int]:
        wait_for_file(self, pids, "the command did not start")
        with open(pids, encoding="ascii") as f:
            numbers = [int(n) for n in f.read().split()]
        for pid in numbers:
            self.addCleanup(lambda pid=pid: process_gone(pid) or os.kill(pid, signal.SIGKILL))
        return numbers

    def assert_command_gone(self, numbers: list[int], ticks: str) -> None:
        for pid in numbers:
            self.assertTrue(wait_gone(pid), f"process {pid} of the command runs on")
        # Nothing of it writes any more.
        size = os.path.getsize(ticks)
        time.sleep(0.3)
        self.assertEqual(os.path.getsize(ticks), size, "a process of the command still writes")

    def test_in_a_terminal(self):
        cases = (
            ("Ctrl+C key", lambda pane: pane.send("C-c"), "break"),
            ("SIGINT", lambda pane: os.kill(pane.pid(), signal.SIGINT), "break"),
            ("SIGTERM", lambda pane: os.kill(pane.pid(), signal.SIGTERM), 128 + signal.SIGTERM),
            ("SIGHUP", lambda pane: os.kill(pane.pid(), signal.SIGHUP), 128 + signal.SIGHUP),
            ("pane closed", lambda pane: pane._tmux("kill-pane", "-t", "e2e"), None),
        )
        for label, send, ending in cases:
            with self.subTest(label):
                inst = self.upgrade()
                script, pids, ticks = self.long_command(inst)
                pane = self.start_upgrade(inst, script)
                numbers = self.command_pids(pids)
                program = pane.pid()
                send(pane)
                if ending == "break":
                    # Long before the sleep would have ended by itself.
                    pane.wait_for("*Break*", timeout=GONE_WITHIN)
                    self.assert_command_gone(numbers, ticks)
                    pane.wait_for(kPrompt)
                    pane.answer_prompt()
                    self.assertEqual(pane.wait_exit(), 0, pane.dump())
                else:
                    self.assertTrue(wait_gone(program), f"the upgrade runs on after {label}")
                    if ending is not None:
                        self.assertEqual(pane.wait_exit(), ending)
                    self.assert_command_gone(numbers, ticks)
                # The upgrade went no further than its first command line.
                self.assertEqual(inst.standins_started(), [])
                self.assertTrue(os.path.exists(os.path.join(inst.tmp, "varn01.exe")))

    def test_a_command_that_ignores_the_signals_is_killed(self):
        for label, send, ending in (("SIGTERM", lambda pane: os.kill(pane.pid(), signal.SIGTERM),
                                     128 + signal.SIGTERM),
                                    ("Ctrl+C key", lambda pane: pane.send("C-c"), "break")):
            with self.subTest(label):
                inst = self.upgrade()
                script, pids, ticks = self.long_command(inst, ignore=True)
                pane = self.start_upgrade(inst, script)
                numbers = self.command_pids(pids)
                send(pane)
                for pid in numbers:
                    self.assertTrue(wait_gone(pid), f"process {pid} of the command was not killed")
                # It was signalled first, and had the time to act on it, before it was
                # killed (the hang-up of its terminal comes with the signal).
                with open(os.path.join(inst.base, "caught"), encoding="ascii") as f:
                    self.assertIn("TERM" if ending != "break" else "INT", f.read().split())
                if ending == "break":
                    pane.wait_for("*Break*", timeout=GONE_WITHIN)
                    pane.wait_for(kPrompt)
                    pane.answer_prompt()
                    self.assertEqual(pane.wait_exit(), 0, pane.dump())
                else:
                    self.assertEqual(pane.wait_exit(), ending)
                self.assert_command_gone(numbers, ticks)

    def test_without_a_terminal(self):
        for signal_number, expected_code in ((signal.SIGTERM, -signal.SIGTERM), (signal.SIGINT, 0)):
            with self.subTest(signal=signal_number.name):
                inst = self.upgrade()
                script, pids, ticks = self.long_command(inst)
                with open(os.devnull, "rb") as nothing:
                    program = subprocess.Popen([elvor038_bin()], cwd=inst.work, env=inst.program_env(COMSPEC=script),
                                               stdin=nothing, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                               start_new_session=True)
                self.addCleanup(program.kill)
                numbers = self.command_pids(pids)
                program.send_signal(signal_number)
                try:
                    output, _ = program.communicate(timeout=GONE_WITHIN)
                except subprocess.TimeoutExpired:
                    self.fail(f"still running {GONE_WITHIN} s after {signal_number.name}")
                self.assertEqual(program.returncode, expected_code)
                self.assert_command_gone(numbers, ticks)
                if signal_number == signal.SIGINT:
                    self.assertIn(b"*Break*", output)


# On the first command line: asks for a name on its terminal, reads the answer there,
# says what it got and notes it. Every line, the first too, is then done as the logging
# interpreter does it, so that the release is installed and the upgrade ends as usual.
READING_COMMAND = """#!/bin/sh
[ -e {first} ] && exec {interpreter} "$@"
: > {first}
printf 'name? ' > /dev/tty
read answer < /dev/tty
echo "got [$answer]" > /dev/tty
echo "$answer" > {answer}.part && mv {answer}.part {answer}
exec {interpreter} "$@"
"""


class CommandReadsTheKeyboard(InterpreterCase):

    def test_the_keys_typed_reach_it(self):
        inst = self.upgrade()
        answer = os.path.join(inst.base, "answer")
        interpreter, _ = add_logging_interpreter(inst)
        script = write_script(os.path.join(inst.base, "ask.sh"), READING_COMMAND.format(
            first=shlex.quote(os.path.join(inst.base, "first")), answer=shlex.quote(answer),
            interpreter=shlex.quote(interpreter)))
        pane = self.start_upgrade(inst, script)
        pane.wait_for("name? ")
        pane.send_text("Ab c")
        pane.send("BSpace")
        pane.send_text("d")
        pane.send("Enter")
        wait_for_file(self, answer, "the command did not get its line")
        with open(answer, encoding="utf-8") as f:
            self.assertEqual(f.read(), "Ab d\n")
        # Its terminal's echo shows where it asked; the upgrade then goes on to its end.
        self.assertEqual(pane.wait_exit(), 0, pane.dump())
        screen = pane.screen()
        self.assertEqual(screen[2].rstrip(), "name? Ab d", pane.dump())
        self.assertEqual(screen[3].rstrip(), "got [Ab d]", pane.dump())
        self.assertEqual(inst.standins_started(), ["dulmenir.exe"])


# On the first command line: prints text with CR, BS, BEL and TAB once the test is
# ready to count bells, then waits until the test has looked at the screen. Every line
# is then done as the logging interpreter does it.
CONSOLE_OUTPUT = r"""#!/bin/sh
[ -e {first} ] && exec {interpreter} "$@"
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
exec {interpreter} "$@"
"""


class ConsoleOutput(InterpreterCase):

    def test_control_bytes_act_as_on_the_dos_console(self):
        inst = self.upgrade()
        go, done = os.path.join(inst.base, "go"), os.path.join(inst.base, "done")
        interpreter, _ = add_logging_interpreter(inst)
        script = write_script(os.path.join(inst.base, "print.sh"), CONSOLE_OUTPUT.format(
            first=shlex.quote(os.path.join(inst.base, "first")), go=shlex.quote(go), done=shlex.quote(done),
            interpreter=shlex.quote(interpreter)))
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
