/*
 * Gives the help text as a view of one string literal, which stays valid for the whole run.
 */
#include "cutorder/usage.h"

std::string_view cut_order_usage() {
  // The adjacent pieces join into one literal, and the source's line breaks add nothing: each
  // output line needs its own "\n", or it would run on into the next. The text already ends with a
  // line end.
  return "Usage: talvenor [--help | --version]\n"
         "\n"
         "The cut-order program of a workshop suite that plans the cutting of profile\n"
         "bars. On an 80x25 screen in Greek it lists the profile entries of the job's\n"
         "cuts file (_dat/alakopa.dat), lets the operator choose the entry to be cut\n"
         "first or delete an entry's cuts, rewrites the cuts file, and starts the next\n"
         "program of the suite in its place.\n"
         "\n"
         "It reads path.dat in the current folder, which names the installation root,\n"
         "and no other argument than these two:\n"
         "  --help     this text\n"
         "  --version  the package and its release\n"
         "\n"
         "Environment:\n"
         "  DOS_DRIVE_<letter>      the host folder that a DOS drive stands for,\n"
         "                          e.g. DOS_DRIVE_C=/srv/dos/c\n"
         "  TERM, COLORTERM         the terminal's colours\n"
         "  LC_ALL, LC_CTYPE, LANG  the terminal's character set\n"
         "\n"
         "See man talvenor.\n";
}
