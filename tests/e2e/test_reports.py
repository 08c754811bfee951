"""The fatal error report of both programs: with no terminal (exact bytes on standard
output, exit code 255) and in a terminal (on the screen, then the key prompt)."""

import os
import re
import shlex
import time

from detached_runs import run_detached
from e2e_case import E2ETestCase
from fatal_reports import fatal_report_pattern
from installations import Installation
from programs import PROMPT_PAUSE, WAIT_TIMEOUT, elvor038_bin, talvenor_bin
from record_files import make_cut
from test_terminal_safety import eight_bit_locale, locale_charmap, run_in_pty
from upgrade_support import lay_out_upgrade

kPrompt = "Hit any key to return to system"

# (program, module, the lines it prints before the report when it has no terminal)
kPrograms = (
    ("talvenor", "TALVENOR", ()),
    # The upgrade program's texts go to standard output as lines: an empty one and the
    # start message, which it prints before it reads path.dat.
    ("ELVOR038", "ELVOR038", ("", " Αρχή αναβάθμισης")),
)


def program_path(program: str) -> str:
    return talvenor_bin() if program == "talvenor" else elvor038_bin()


class ReportWithoutTerminal(E2ETestCase):
    """No controlling terminal, standard input and output not the console: the report
    line alone, no key prompt, and exit code 255."""

    needs = ("talvenor", "ELVOR038")

    def run_in(self, inst: Installation, program: str):
        return run_detached([program_path(program)], inst.work, env=inst.program_env())

    def assert_report_only(self, run, program, module, lines_before, message):
        self.assertEqual(run.code, 255, f"{program}: exit code; stdout {run.stdout!r}")
        report = re.search(fatal_report_pattern(message, module) + b"\\Z", run.stdout)
        self.assertIsNotNone(report, f"{program}: stdout {run.stdout!r} should end with the report")
        before = run.stdout[:report.start()]
        if lines_before:
            self.assertEqual(before.decode("utf-8", "replace").splitlines(), list(lines_before),
                             f"{program}: stdout {run.stdout!r}")
        else:
            self.assertEqual(before, b"", f"{program}: nothing but the report")
        self.assertNotIn(kPrompt.encode(), run.stdout)

    def test_no_path_dat_is_file_not_found(self):
        for program, module, before in kPrograms:
            with self.subTest(program=program):
                inst = self.make_installation(path_dat=False)
                run = self.run_in(inst, program)
                self.assert_report_only(run, program, module, before, "File not found")

    def test_path_dat_without_a_field_is_input_past_end(self):
        contents = (
            ("empty file", b""),
            ("only blanks", b"     "),
            ("blanks before an end mark", b"   \x1a\"C:\\ROOT\\\"\r\n"),
        )
        for program, module, before in kPrograms:
            for label, data in contents:
                with self.subTest(program=program, path_dat=label):
                    inst = self.make_installation(path_dat=False)
                    inst.write_path_dat(data)
                    run = self.run_in(inst, program)
                    self.assert_report_only(run, program, module, before,
                                            "Input past end of file")

    def test_cut_order_without_terminal_is_device_unavailable(self):
        inst = self.make_installation()
        cuts = inst.write_cuts([make_cut("P-1"), make_cut("P-2")])
        inst.write_parambas([["lumora", "0", ""]])
        inst.add_suite_standins()
        run = self.run_in(inst, "talvenor")
        self.assert_report_only(run, "talvenor", "TALVENOR", b"", "Device unavailable")
        self.assertEqual(inst.read_cuts_bytes(), cuts)
        self.assertEqual(inst.standin_log(), [])


class ReportInTerminal(E2ETestCase):
    """In a terminal the report stands on the screen, a line end and the key prompt
    follow; keys typed before the prompt do not count; one key ends with 255."""

    needs = ("talvenor", "ELVOR038")

    def start(self, program: str, **kwargs):
        inst = self.make_installation(path_dat=False)
        rows = 25 if program == "talvenor" else 30
        pane = self.start_pane([program_path(program)], inst.work, env=inst.program_env(),
                               rows=rows, **kwargs)
        return inst, pane

    def report_rows(self, screen, module):
        pattern = fatal_report_pattern("File not found", module).decode()
        line = pattern.replace(r"\r\n", "")
        return [n for n, text in enumerate(screen) if re.fullmatch(line + " *", text)]

    def test_report_prompt_and_key(self):
        for program, module, _ in kPrograms:
            with self.subTest(program=program):
                inst, pane = self.start(program)
                screen = pane.wait_for(kPrompt)
                rows = self.report_rows(screen, module)
                self.assertEqual(len(rows), 1, f"one report line:\n{pane.dump()}")
                report_row = rows[0]
                # The report ends with a line end, then the prompt begins with one.
                self.assertEqual(screen[report_row + 1].strip(), "", pane.dump())
                self.assertTrue(screen[report_row + 2].startswith(kPrompt), pane.dump())
                pane.answer_prompt("x")
                self.assertEqual(pane.wait_exit(), 255)
                after = pane.screen()
                self.assertEqual(after[report_row + 2].rstrip(), kPrompt,
                                 f"the key is not shown:\n{pane.dump()}")

    def test_the_cursor_stands_behind_the_prompt_while_it_waits(self):
        for program, module, _ in kPrograms:
            with self.subTest(program=program):
                inst, pane = self.start(program)
                screen = pane.wait_for(kPrompt)
                prompt_row = next(n for n, text in enumerate(screen, 1) if text.startswith(kPrompt))
                # Shown once the pause after the prompt has begun.
                deadline = time.monotonic() + 30
                while not pane.cursor_visible() and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertTrue(pane.cursor_visible(), pane.dump())
                self.assertEqual(pane.cursor(), (prompt_row, len(kPrompt) + 1), pane.dump())
                pane.answer_prompt("x")
                self.assertEqual(pane.wait_exit(), 255)

    def test_the_report_goes_on_below_what_the_shell_printed(self):
        # The report starts at the terminal's cursor: below the shell's lines, or, from
        # the last row, with those lines scrolled up above it.
        cases = (
            # (lines printed before, rows they stand on at the prompt, the report's row)
            (12, [(n, str(n)) for n in range(1, 13)], 14),
            (30, [(n, str(n + 9)) for n in range(1, 22)], 22),
        )
        for lines, shell_rows, report_row in cases:
            with self.subTest(lines=lines):
                inst = self.make_installation(path_dat=False)
                pane = self.start_pane(["sh", "-c", f"seq 1 {lines}; exec {talvenor_bin()}"], inst.work,
                                       env=inst.program_env())
                screen = pane.wait_for(kPrompt)
                for row, text in shell_rows:
                    self.assertEqual(screen[row - 1].rstrip(), text, pane.dump())
                self.assertEqual(self.report_rows(screen, "TALVENOR"), [report_row - 1], pane.dump())
                self.assertTrue(screen[report_row + 1].startswith(kPrompt), pane.dump())
                pane.answer_prompt("x")
                self.assertEqual(pane.wait_exit(), 255)

    def test_keys_typed_before_the_prompt_do_not_count(self):
        for program, module, _ in kPrograms:
            with self.subTest(program=program):
                # The key waits in the terminal before the program has even started.
                inst, pane = self.start(program, startup_delay=0.5)
                pane.send("a")
                pane.wait_for(kPrompt)
                time.sleep(PROMPT_PAUSE)
                self.assertFalse(pane.dead(), f"a key typed ahead ended the wait:\n{pane.dump()}")
                pane.send("Enter")
                self.assertEqual(pane.wait_exit(), 255)


class StandardStreamsClosed(E2ETestCase):
    """A program started with standard streams closed (`>&-`) finds them open on
    /dev/null: the report still ends the run with 255, and nothing the program opens
    takes the place of standard output."""

    needs = ("talvenor", "ELVOR038")

    kClosings = ("<&-", ">&-", "2>&-", "<&- >&-", ">&- 2>&-", "<&- >&- 2>&-")

    def run_closed(self, inst, argv: list[str], closing: str, **env):
        script = f"exec {' '.join(shlex.quote(a) for a in argv)} {closing}"
        return run_detached(["/bin/sh", "-c", script], inst.work, env=inst.program_env(**env),
                            timeout=WAIT_TIMEOUT)

    def test_the_report_ends_the_run(self):
        for program, module, _ in kPrograms:
            for closing in self.kClosings:
                with self.subTest(program=program, closing=closing):
                    inst = self.make_installation(path_dat=False)
                    run = self.run_closed(inst, [program_path(program)], closing)
                    self.assertEqual(run.code, 255, run)
                    if ">&-" not in closing:
                        self.assertRegex(run.stdout, fatal_report_pattern("File not found", module))

    def test_in_a_terminal(self):
        # Standard input and error are the terminal, standard output is closed.
        for program, module, _ in kPrograms:
            with self.subTest(program=program):
                inst = self.make_installation(path_dat=False)
                pane = self.start_pane(["/bin/sh", "-c", f"exec {shlex.quote(program_path(program))} >&-"],
                                       inst.work, env=inst.program_env(), rows=25 if program == "talvenor" else 30)
                self.assertEqual(pane.wait_exit(), 255, pane.dump())

    def test_an_upgrade_hands_over_with_dev_null_as_standard_output(self):
        # The stand-in notes what its standard output is: the descriptor it inherits.
        for closing in (">&-", "<&- >&- 2>&-"):
            with self.subTest(closing=closing):
                inst = self.make_installation(dos=True)
                lay_out_upgrade(inst)
                log = os.path.join(inst.base, "dulmenir-stdout")
                inst.add_standin("dulmenir.exe", "fd1=$(readlink /proc/$$/fd/1)\n"
                                 f"printf '%s' \"$fd1\" > {shlex.quote(log)}")
                run = self.run_closed(inst, [os.path.join(inst.work, "ELVOR038")], closing, **inst.env)
                self.assertEqual(run.code, 0, run)
                self.assertEqual(inst.standins_started(), ["dulmenir.exe"])
                with open(log, encoding="utf-8") as f:
                    self.assertEqual(f.read().strip(), "/dev/null")


class ReportInASmallTerminal(E2ETestCase):
    """A terminal smaller than the screen shows the small-window notice instead, and the
    report behind it: once the key has ended the run and the terminal is given back, the
    report follows as plain text, so that nobody leaves without having seen why."""

    needs = ("talvenor", "ELVOR038")

    # (program, module, the terminal's rows, the notice's size)
    kSmall = (("talvenor", "TALVENOR", 24, "80x25"), ("ELVOR038", "ELVOR038", 24, "80x30"),
              ("ELVOR038", "ELVOR038", 29, "80x30"))

    def press_until_gone(self, pane) -> int:
        # The prompt stands behind the notice: keys until one comes after its pause.
        deadline = time.monotonic() + WAIT_TIMEOUT
        while not pane.dead():
            self.assertLess(time.monotonic(), deadline, pane.dump())
            pane.send("x")
            time.sleep(PROMPT_PAUSE / 2)
        return pane.wait_exit()

    def test_the_report_follows_the_notice(self):
        for program, module, rows, size in self.kSmall:
            with self.subTest(program=program, rows=rows):
                inst = self.make_installation(path_dat=False)
                pane = self.start_pane([program_path(program)], inst.work, env=inst.program_env(),
                                       rows=rows)
                pane.wait_for(f"χρειάζονται {size}")
                self.assertFalse(any(module in text for text in pane.screen()), pane.dump())
                self.assertEqual(self.press_until_gone(pane), 255)
                screen = pane.screen()
                line = fatal_report_pattern("File not found", module).decode().replace(r"\r\n", "")
                shown = [text for text in screen if re.fullmatch(line + " *", text)]
                self.assertEqual(len(shown), 1, pane.dump())
                self.assertFalse(any("χρειάζονται" in text for text in screen), pane.dump())

    def test_the_break_follows_the_notice(self):
        inst = self.make_installation()
        inst.write_cuts([make_cut("P-1"), make_cut("P-2")])
        inst.write_parambas([["lumora", "0", ""]])
        inst.add_suite_standins()
        inst.install_talvenor()
        pane = self.start_talvenor(inst, rows=24)
        pane.wait_for("χρειάζονται 80x25")
        pane.send("C-c")
        self.assertEqual(self.press_until_gone(pane), 0)
        screen = pane.screen()
        self.assertIn("*Break*", [text.rstrip() for text in screen], pane.dump())
        self.assertFalse(any("χρειάζονται" in text for text in screen), pane.dump())
        self.assertEqual(inst.standins_started(), [])

    def test_in_an_eight_bit_charset(self):
        # KOI8-R: the report arrives as plain text in that charset, after the terminal
        # has its modes back, with no control byte but its line ends.
        for program, module, rows, size in self.kSmall[:2]:
            with self.subTest(program=program):
                inst = self.make_installation(path_dat=False)
                env = {**inst.program_env(TERM="xterm-256color"),
                       **eight_bit_locale("ru_RU.KOI8-R", "ru_RU", "KOI8-R", inst.base)}
                self.assertEqual(locale_charmap(env), "KOI8-R", "no KOI8-R locale")
                output = run_in_pty([program_path(program)], inst.work, env, [(size.encode(), b"", 0.0)],
                                    rows=rows, typing=b"x")
                # What follows the clearing of the notice, as the terminal is given back,
                # where LF is CR LF again.
                after = output.rsplit(b"\x1b[2J", 1)[1]
                text = re.sub(rb"\x1b\[[0-?]*[ -/]*[@-~]", b"", after).replace(b"\r\r\n", b"\r\n")
                self.assertRegex(text, b"\\A" + fatal_report_pattern("File not found", module) + b"\\Z")
