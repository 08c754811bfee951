"""The end-to-end harness, by concern; this module only gathers the public names of
the modules below, so that `from harness import ...` keeps working in tests written
before the split (some are still on their way in on other branches). New code imports
from the module that has the name.

  programs        the built programs (TALVENOR_BIN, ELVOR038_BIN), KEEP_E2E, the
                  sanitizers' options of the test run, WAIT_TIMEOUT and PROMPT_PAUSE
  record_files    record files and cuts as the tests write and read them (the suite's
                  shared writer and reader in tools/suite_files.py, and make_cut)
  installations   Installation: a fresh temp folder with work/path.dat and a root with
                  its folders, the built program and logging stand-ins of the suite
  screen_cells    glyphs of CP737 bytes, the VGA palette, the cells of a tmux capture
  panes           Pane: one program in a detached tmux session on a private server;
                  BellCounter
  detached_runs   run_detached: one program with no controlling terminal
  fatal_reports   the fatal report line as a pattern
  e2e_case        E2ETestCase, the base class of every end-to-end test

and for the cut-order program: cutorder_screen (its texts, ExpectedScreen, readers of
its rows), cutorder_files (what it must make of the cuts) and cutorder_case
(CutOrderCase, open_deletion_prompt).

Environment: TALVENOR_BIN, ELVOR038_BIN name the built programs; KEEP_E2E=1 keeps the
temp folders (their paths are printed on stderr).
"""

from cutorder_screen import ExpectedScreen, selection_shown  # noqa: F401
from detached_runs import Run, run_detached  # noqa: F401
from e2e_case import E2ETestCase  # noqa: F401
from fatal_reports import REPORT_RE, fatal_report_pattern  # noqa: F401
from installations import FOLDERS, Installation, StandinRun  # noqa: F401
from panes import Pane, have_tmux  # noqa: F401
from programs import (PROMPT_PAUSE, WAIT_TIMEOUT, elvor038_bin, keep_temp,  # noqa: F401
                      sanitizer_options, talvenor_bin)
from record_files import (FIELDS_PER_CUT, GROUP, MARK, PAINT_CODE, PAINT_DESC,  # noqa: F401
                          PROFILE_CODE, PROFILE_DESC, FieldReader, cuts_bytes, entry_of, make_cut,
                          read_record_file, record_bytes, split_cuts, to_bytes, write_record_file)
from screen_cells import (BLACK, BLUE, BROWN, CYAN, DARK_GREY, DEFAULT, GREEN,  # noqa: F401
                          LIGHT_BLUE, LIGHT_CYAN, LIGHT_GREEN, LIGHT_GREY, LIGHT_MAGENTA,
                          LIGHT_RED, MAGENTA, RED, VGA_RGB, VGA_TO_ANSI, WHITE, YELLOW, Colour,
                          ScreenCell, glyphs, parse_cells, sgr_background, sgr_foreground)
