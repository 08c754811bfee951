"""The cut-order tests' fixtures under their old name: this module only gathers the
public names of cutorder_screen, cutorder_files, cutorder_case and panes (BellCounter),
so that `from cut_fixtures import ...` keeps working in tests written before the split
(some are still on their way in on other branches). New code imports from the module
that has the name.
"""

from cutorder_case import CutOrderCase, open_deletion_prompt  # noqa: F401
from cutorder_files import (cut, distinct_entries, five_line_bytes, group_cuts_file, listed,  # noqa: F401
                            numbered_entries, one_field_per_line_bytes, profile_list, rearranged,
                            tag_of, working_group)
from cutorder_screen import (bar_rows, kBlankRow, kCellWidths, kDot, kEmptyMessage,  # noqa: F401
                             kDeletePrompt, kMenuEntries, kMenuHelp, kMenuLabel, kPrepareMessage,
                             kProgress, kRearrangeMessage, kReportPrompt, kSelectMessage, kTableWidth,
                             padded, row_colours, row_text, side_panel, table, table_rows, text_of)
from fatal_reports import screen_report_pattern  # noqa: F401
from panes import BellCounter  # noqa: F401
