/*
 * Checks prepare_cut_list, which makes three temporary files from the cuts file: proter04.tmp with
 * the lines of the working group, proter05.tmp with its distinct entries and proter06.tmp with the
 * same entries and a marked flag. Generated jobs are compared byte by byte with files that
 * reference_preparation builds by plain rereading; smaller tests spell out the expected bytes. The
 * fixture records the counter's appearances on the screen in counter_shown_, so tests can check
 * both the final count and the steps to it. The last tests hold screen frames back and check which
 * counts still appear.
 */
#include "cutorder/prepare.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "cutorder/mark_value.h"
#include "cutorder/texts.h"
#include "tests/unit/cutorder/cutorder_fixture.h"

namespace {

using namespace cutorder_test;

// ---- The reference: the list built the plain way, by re-reading the temporary files
// from their start for every line, into files of its own. -----------------------------

struct Reference {
  std::string group_cuts, entries, profile_list;
  std::int64_t counter = 0;
};

// The numbers must differ because channels are open side by side: the last pass has the entries,
// the list and the group file open together.
constexpr int kRefCuts = 101, kRefGroup = 102, kRefEntries = 103, kRefList = 104;

// Each field is overwritten, so one vector can serve all records of a loop.
void read_fields(int channel, std::vector<std::string>& into, std::size_t count) {
  into.resize(count);
  for (std::string& field : into) field = read_field(channel);
}

// Compares the four texts that identify an entry. A group line has a fifth field, the mark, which
// must not take part; both vectors need at least four fields.
bool same_four(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// Works in passes: find the group key, copy the lines of that group, collect the distinct entries,
// then give each its flag. The first cut is read without asking for the end of the file, so the
// cuts file must hold at least one.
Reference reference_preparation(const std::string& cuts_file, const std::string& folder) {
  const std::string group_file = folder + "ref04.tmp";
  const std::string entry_file = folder + "ref05.tmp";
  const std::string list_file = folder + "ref06.tmp";
  std::int64_t counter = 0;
  std::vector<std::string> cut, line, other;

  open_file(cuts_file, kRefCuts, FileMode::reading);
  // The first cut is counted here for its key and once more in the pass below.
  ++counter;
  read_fields(kRefCuts, cut, 33);
  close_file(kRefCuts);
  // The last of the 33 fields of the first cut decides which group is prepared.
  const std::string key = cut[32];

  // Opened anew to start again at the first cut. That cut matches its own key, so the group file
  // gets at least one line and the read after the next opening needs no check for the end.
  open_file(cuts_file, kRefCuts, FileMode::reading);
  open_file(group_file, kRefGroup, FileMode::writing);
  while (!at_end(kRefCuts)) {
    ++counter;
    read_fields(kRefCuts, cut, 33);
    // The first four fields written identify the entry, the fifth is its mark. Keys are compared
    // exactly: "G " is not "G".
    if (cut[32] == key) write_record(kRefGroup, {cut[10], cut[27], cut[12], cut[13], cut[29]});
  }
  close_file(kRefGroup);
  close_file(kRefCuts);

  open_file(group_file, kRefGroup, FileMode::reading);
  open_file(entry_file, kRefEntries, FileMode::writing);
  read_fields(kRefGroup, line, 5);
  // The first group line is a new entry in any case. It is written without a search and without a
  // count, so this pass counts one less than there are group lines.
  write_record(kRefEntries, {line[0], line[1], line[2], line[3]});
  close_file(kRefEntries);
  while (!at_end(kRefGroup)) {
    ++counter;
    read_fields(kRefGroup, line, 5);
    open_file(entry_file, kRefEntries, FileMode::reading);
    bool found = false;
    while (!at_end(kRefEntries)) {
      read_fields(kRefEntries, other, 4);
      if (same_four(line, other)) {
        found = true;
        break;
      }
    }
    close_file(kRefEntries);
    if (!found) {
      // Appending keeps the order of first occurrence: lines A, B, A leave the entries A, B.
      open_file(entry_file, kRefEntries, FileMode::appending);
      write_record(kRefEntries, {line[0], line[1], line[2], line[3]});
      close_file(kRefEntries);
    }
  }
  close_file(kRefGroup);

  open_file(entry_file, kRefEntries, FileMode::reading);
  open_file(list_file, kRefList, FileMode::writing);
  while (!at_end(kRefEntries)) {
    ++counter;
    read_fields(kRefEntries, line, 4);
    std::string flag = "0";
    open_file(group_file, kRefGroup, FileMode::reading);
    while (!at_end(kRefGroup)) {
      read_fields(kRefGroup, other, 5);
      // Once set, the flag stays: marks "2" and then "0" give "1". The other fields are compared
      // as texts, only the mark as a number.
      if (same_four(line, other) && numeric_value(other[4]) > 0) flag = "1";
    }
    close_file(kRefGroup);
    write_record(kRefList, {line[0], line[1], line[2], line[3], flag});
  }
  close_file(kRefList);
  close_file(kRefEntries);

  Reference result;
  // The sum is 1 for the key, one per cut, one per group line but the first, and one per entry,
  // which comes to cuts + group lines + entries. One single cut gives 3.
  result.counter = counter;
  return result;
}

// ---- Generated jobs ----------------------------------------------------------------

struct Job {
  const char* name;
  int cuts;
  int entries;  // distinct entry texts to draw from
  int groups;   // group keys to draw from; the first cut's is always among them
  Layout layout;
  bool quotes_inside = true;  // in some entries' texts, so that their cuts are not plain fields
};

// Entry texts that differ only in ways that must count: a trailing blank, a letter's
// case, a description with equal codes, empty texts, commas, quotes and Greek bytes.
Entry drawn_entry(int number, bool quotes_inside) {
  // Four neighbouring numbers share a base. For 0 to 3 it is entry "0": 0 keeps it, 1 adds a blank
  // to the profile description, 2 puts a capital P at the front of the paint description, 3 gets a
  // Greek description with a comma.
  Entry e = entry_named(std::to_string(number / 4));
  switch (number % 4) {
    case 1: e.profile_description += ' '; break;
    case 2: e.paint_description[0] = 'P'; break;
    case 3: e.profile_description = to_cp737("Προφίλ, ") + std::to_string(number); break;
    default: break;
  }
  if (number % 7 == 6) e.paint_code.clear();
  // A quote inside: written bare, so that such a line never stands as plain fields.
  if (quotes_inside && number % 11 == 10) e.paint_code = "P\"" + std::to_string(number);
  return e;
}

std::vector<CutTexts> generated_cuts(const Job& job) {
  // Four of these ten are above zero: "2", "0.5", " 3" and "&H1". Since about one cut in five
  // draws from the whole table, some 8 in 100 cuts are marked.
  static const char* const kMarks[] = {"0", "", "2", "-1", "0.5", " 3", "A1", "&H1", "0e1", "-0"};
  // Neighbours of "G1" by letter case and trailing blank, which must count as other groups. A
  // job's number of groups may not exceed the five listed here.
  static const char* const kGroups[] = {"G1", "G2", "g1", "G1 ", ""};
  // The seed depends on the job alone, and the numbers are reduced with % instead of a library
  // distribution, so a job gives the same cuts in every run.
  std::mt19937 random(static_cast<unsigned>(job.cuts * 31 + job.entries));
  std::vector<CutTexts> cuts;
  for (int i = 0; i < job.cuts; ++i) {
    const int entry = static_cast<int>(random() % static_cast<unsigned>(job.entries));
    // Marks are rare, so that many entries stay unmarked.
    const char* mark = kMarks[random() % 5 == 0 ? random() % std::size(kMarks) : 0];
    const char* group = i == 0 ? "G1" : kGroups[random() % static_cast<unsigned>(job.groups)];
    cuts.push_back(make_cut("cut" + std::to_string(i), drawn_entry(entry, job.quotes_inside), mark, group));
  }
  return cuts;
}

class PrepareCutList : public CutOrderTest {
 protected:
  // To be called after prepare_cut_list, with the cuts file still in place, as the reference reads
  // that same file. Its own files have other names, so neither result overwrites the other.
  void expect_same_as_reference() {
    const Reference reference = reference_preparation(cuts_file(installation_), installation_.temporary_folder);
    EXPECT_EQ(read_bytes(temp_file("proter04.tmp")), read_bytes(temp_file("ref04.tmp")));
    EXPECT_EQ(read_bytes(temp_file("proter05.tmp")), read_bytes(temp_file("ref05.tmp")));
    EXPECT_EQ(read_bytes(temp_file("proter06.tmp")), read_bytes(temp_file("ref06.tmp")));
    // The number of texts shown equals the final count only if each count was shown once.
    ASSERT_EQ(static_cast<std::int64_t>(counter_shown_.size()), reference.counter);
  }
  // Stricter than the size alone: the k-th text shown must be the number k, so a skipped or
  // repeated count fails at its place.
  void expect_counter_ran_to(std::int64_t last) {
    ASSERT_EQ(static_cast<std::int64_t>(counter_shown_.size()), last);
    for (std::int64_t k = 1; k <= last; ++k)
      ASSERT_EQ(counter_shown_[static_cast<std::size_t>(k - 1)], counter_cells(k)) << k;
  }
  std::string profile_list() { return read_bytes(temp_file("proter06.tmp")); }
};

TEST_F(PrepareCutList, TemporaryFilesAndCounterAsByRereading) {
  const Job jobs[] = {
      {"one entry", 12, 1, 1, Layout::five_lines},
      {"few entries, one group", 80, 9, 1, Layout::one_field_per_line},
      {"many entries, many groups", 300, 60, 5, Layout::across_cuts},
      {"every cut its own entry", 120, 1000, 2, Layout::one_line_per_cut},
      {"bare fields", 150, 25, 3, Layout::bare_where_possible},
      {"group lines over several buffers", 4000, 150, 2, Layout::five_lines},
      // Read in pieces on helper threads to the end, or up to a cut that is not plain.
      {"plain cuts over many pieces", 6000, 300, 3, Layout::five_lines, false},
      {"plain cuts a field per line over many pieces", 3000, 40, 2, Layout::one_field_per_line, false},
      {"many pieces, a cut with a quote now and then", 6000, 300, 3, Layout::one_line_per_cut},
  };
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.name);
    // All jobs run in one fixture, so the texts of the job before have to go first.
    counter_shown_.clear();
    record_counter();
    const std::vector<CutTexts> cuts = generated_cuts(job);
    write_cuts(cuts, job.layout);
    prepare_cut_list(installation_);
    expect_same_as_reference();

    std::int64_t group = 0;
    for (const CutTexts& cut : cuts) group += cut.group_key() == "G1";
    const std::string list = profile_list();
    // Counting line feeds counts records as long as no entry text has a line feed in it.
    const std::int64_t entries = std::count(list.begin(), list.end(), '\n');
    expect_counter_ran_to(static_cast<std::int64_t>(cuts.size()) + group + entries);
  }
}

TEST_F(PrepareCutList, OneCutCountsOneTwoThree) {
  record_counter();
  const CutTexts cut = make_cut("only", entry_named("A"), "0", "G");
  write_cuts({cut});
  prepare_cut_list(installation_);
  // One count each for the cut, its group line and its entry.
  expect_counter_ran_to(3);
  const Entry a = entry_named("A");
  EXPECT_EQ(read_bytes(temp_file("proter04.tmp")),
            record_bytes({a.profile_code, a.profile_description, a.paint_code, a.paint_description, "0"}));
  EXPECT_EQ(profile_list(),
            record_bytes({a.profile_code, a.profile_description, a.paint_code, a.paint_description, "0"}));
}

TEST_F(PrepareCutList, EntriesInOrderOfFirstOccurrence) {
  const Entry a = entry_named("A"), b = entry_named("B");
  // The third cut repeats the first entry, so the list has two records, with A in front of B.
  write_cuts({make_cut("1", a, "0", "G"), make_cut("2", b, "0", "G"), make_cut("3", a, "0", "G")});
  prepare_cut_list(installation_);
  EXPECT_EQ(read_bytes(temp_file("proter05.tmp")),
            record_bytes({a.profile_code, a.profile_description, a.paint_code, a.paint_description}) +
                record_bytes({b.profile_code, b.profile_description, b.paint_code, b.paint_description}));
  EXPECT_EQ(profile_list(),
            record_bytes({a.profile_code, a.profile_description, a.paint_code, a.paint_description, "0"}) +
                record_bytes({b.profile_code, b.profile_description, b.paint_code, b.paint_description, "0"}));
}

TEST_F(PrepareCutList, MarkedFlagFromAnyCutOfTheEntry) {
  struct Case {
    std::vector<std::string> marks;
    std::string flag;
  };
  // clang-format off
  const Case cases[] = {
      {{"0", "", "2"}, "1"}, {{"0", "", "-1"}, "0"}, {{"0.5"}, "1"}, {{" 3"}, "1"},
      {{"A1"}, "0"},         {{"2", "0"}, "1"},      {{""}, "0"},
  };
  // clang-format on
  const Entry a = entry_named("A");
  for (const Case& c : cases) {
    std::vector<CutTexts> cuts;
    // All cuts of a case share one entry, so the list is a single record whose flag sums up the
    // marks. In the case "2", "0" the later zero must not take the flag back.
    for (const std::string& mark : c.marks) cuts.push_back(make_cut("x", a, mark, "G"));
    write_cuts(cuts);
    prepare_cut_list(installation_);
    EXPECT_EQ(profile_list(),
              record_bytes({a.profile_code, a.profile_description, a.paint_code, a.paint_description, c.flag}))
        << ::testing::PrintToString(c.marks);
  }
}

TEST_F(PrepareCutList, OtherGroupsAddNothingButAreCounted) {
  record_counter();
  const Entry a = entry_named("A"), b = entry_named("B");
  // B's only cut in the working group is unmarked; its marked cut is in another group.
  write_cuts({make_cut("1", a, "0", "G"), make_cut("2", b, "1", "H"), make_cut("3", entry_named("C"), "1", "H"),
              make_cut("4", b, "0", "G"), make_cut("5", a, "0", "G ")});
  prepare_cut_list(installation_);
  EXPECT_EQ(profile_list(),
            record_bytes({a.profile_code, a.profile_description, a.paint_code, a.paint_description, "0"}) +
                record_bytes({b.profile_code, b.profile_description, b.paint_code, b.paint_description, "0"}));
  // Five cuts, two group lines (cuts 1 and 4) and two entries make 9. Cut 5 has the key "G " and
  // so adds to the first number only.
  expect_counter_ran_to(5 + 2 + 2);
}

TEST_F(PrepareCutList, EntriesDifferingInAnyByteAreSeparate) {
  const Entry base = entry_named("A");
  // Each copy differs from the base in one field: another text, a trailing blank or the case of a
  // letter. The sixth cut is the base again, so six cuts give five records.
  Entry other_description = base, trailing_blank = base, other_case = base, other_paint = base;
  other_description.profile_description = "another";
  trailing_blank.paint_code += ' ';
  other_case.profile_code = "p-A";
  other_paint.paint_description = "paint a";
  write_cuts({make_cut("1", base, "0", "G"), make_cut("2", other_description, "0", "G"),
              make_cut("3", trailing_blank, "0", "G"), make_cut("4", other_case, "0", "G"),
              make_cut("5", other_paint, "0", "G"), make_cut("6", base, "0", "G")});
  prepare_cut_list(installation_);
  std::string expected;
  for (const Entry* e :
       std::initializer_list<const Entry*>{&base, &other_description, &trailing_blank, &other_case, &other_paint})
    expected += record_bytes({e->profile_code, e->profile_description, e->paint_code, e->paint_description, "0"});
  EXPECT_EQ(profile_list(), expected);
}

TEST_F(PrepareCutList, EveryLayoutGivesTheSameList) {
  const std::vector<CutTexts> cuts = generated_cuts({"layouts", 60, 12, 3, Layout::five_lines});
  std::string first_list;
  for (Layout layout : {Layout::five_lines, Layout::one_field_per_line, Layout::one_line_per_cut, Layout::across_cuts,
                        Layout::bare_where_possible}) {
    write_cuts(cuts, layout);
    prepare_cut_list(installation_);
    // The list of the first layout becomes the yardstick for the others. It cannot be empty, since
    // the first cut belongs to the working group by definition.
    if (first_list.empty()) first_list = profile_list();
    EXPECT_EQ(profile_list(), first_list) << static_cast<int>(layout);
  }
}

TEST_F(PrepareCutList, ScreenWhileAndAfterPreparing) {
  record_counter();
  write_cuts({make_cut("1", entry_named("A"), "0", "G")});
  prepare_cut_list(installation_);
  const ScreenTexts& texts = screen_texts();
  EXPECT_EQ(screen_text(25, 1, 80), texts.preparing);
  EXPECT_EQ(foreground_at(25, 1), 14);            // "kitrino"
  EXPECT_EQ(memory_screen().char_at(24, 1), 25);  // the markers point at the message row
  EXPECT_EQ(memory_screen().char_at(24, 79), 25);
  // Both rows are blank again after the work, but the blanks keep their colour, and that is how
  // the check of row 23 below can tell what the counter was written in.
  EXPECT_EQ(screen_text(22, 67, 80), pad("", 14));
  EXPECT_EQ(screen_text(23, 67, 80), pad("", 14));
  EXPECT_EQ(foreground_at(23, 68), 10);  // the counter was written in "prasino"
  EXPECT_EQ(counter_shown_.front(), counter_cells(1));
  expect_label_while_counting(14);  // written before the switch to "prasino"
}

TEST_F(PrepareCutList, EmptyCutsFileHandsBackToTheCuttingProgram) {
  install_programs();
  write_bytes(cuts_path(), "");
  // A list from an earlier run is put in place to show that an empty cuts file is noticed before
  // any output is opened: this list stays and the other two files do not come into being.
  write_bytes(temp_file("proter06.tmp"), "earlier list");
  try {
    prepare_cut_list(installation_);
    // In these tests the start of another program arrives as an exception, so coming back normally
    // is the failure.
    FAIL() << "returned";
  } catch (const ProgramStarted& started) {
    EXPECT_EQ(started.dos_path, program_path("tirva.exe"));
  }
  EXPECT_EQ(screen_text(25, 1, 80), screen_texts().cuts_file_empty);
  EXPECT_EQ(read_bytes(temp_file("proter06.tmp")), "earlier list");
  EXPECT_FALSE(std::filesystem::exists(temp_file("proter04.tmp")));
  EXPECT_FALSE(std::filesystem::exists(temp_file("proter05.tmp")));
  // A 1Ah byte at the very start ends the data there: the file counts as empty.
  write_bytes(cuts_path(), "\x1a\"x\"\r\n");
  EXPECT_THROW(prepare_cut_list(installation_), ProgramStarted);
}

TEST_F(PrepareCutList, BadCutsFilesStopWithTheFileLayersMessage) {
  const std::string one_cut = cuts_file_bytes({make_cut("1", entry_named("A"), "0", "G")}, Layout::five_lines);
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  // A cut has 33 fields. Half a cut, two fields too many or an empty line at the end each begin a
  // cut that cannot be completed, and none of them may pass as the end of the data.
  const Case cases[] = {
      {"ends inside the first cut", one_cut.substr(0, one_cut.size() / 2), "Input past end of file"},
      {"ends inside a later cut", one_cut + record_bytes({"a", "b"}), "Input past end of file"},
      {"an empty line after the last cut", one_cut + "\r\n", "Input past end of file"},
  };
  for (const Case& c : cases) {
    write_bytes(cuts_path(), c.bytes);
    EXPECT_EQ(error_of([&] { prepare_cut_list(installation_); }), c.message) << c.name;
    EXPECT_EQ(read_bytes(cuts_path()), c.bytes) << c.name;
    // A run stopped by an error may leave channels open, which would get in the way of the next
    // case.
    close_all_channels_quietly();
  }
  std::filesystem::remove(cuts_path());
  EXPECT_EQ(error_of([&] { prepare_cut_list(installation_); }), "File not found");
}

}  // namespace

namespace {

// Entries long enough that the index of a few thousand outgrows its memory and goes to
// its scratch files; the expected list is built with a map, entry by entry.
TEST_F(PrepareCutList, EntriesBeyondTheIndexMemoryGiveTheSameList) {
  std::vector<CutTexts> cuts;
  std::map<std::array<std::string, 4>, bool> marked;
  std::vector<std::array<std::string, 4>> order;
  std::mt19937 random(19);
  for (int i = 0; i < 6000; ++i) {
    // Half of the cuts repeat an earlier entry, so that lookups find entries in the file.
    const int number = i < 3000 || random() % 2 ? i : static_cast<int>(random() % 3000);
    // The first 3000 numbers are all new; of the other 3000 cuts about half go back to a number
    // below 3000. That makes roughly 4500 distinct entries of more than 400 characters, some 1.8
    // million in all.
    Entry e{"P" + std::to_string(number), std::string(400, 'd') + std::to_string(number), std::to_string(number % 11),
            "paint"};
    const bool mark = random() % 17 == 0;
    cuts.push_back(make_cut("c", e, mark ? "1" : "0", i % 9 == 8 ? "other" : "G"));
    // Cuts of the other group are left out before the map sees them, so an entry whose first cut
    // is in "other" takes its place from its first cut in "G".
    if (cuts.back().group_key() != "G") continue;
    const std::array<std::string, 4> key{e.profile_code, e.profile_description, e.paint_code, e.paint_description};
    // try_emplace adds the key with false only if it is new and otherwise hands back the existing
    // flag, which the line below can raise but not lower. The map sorts by key, so the order of
    // first occurrence is kept in a vector of its own.
    auto [place, added] = marked.try_emplace(key, false);
    if (added) order.push_back(key);
    place->second = place->second || mark;
  }
  write_cuts(cuts, Layout::one_line_per_cut);
  prepare_cut_list(installation_);
  std::string entries, list;
  for (const auto& key : order) {
    entries += record_bytes({key[0], key[1], key[2], key[3]});
    list += record_bytes({key[0], key[1], key[2], key[3], marked[key] ? "1" : "0"});
  }
  EXPECT_EQ(read_bytes(temp_file("proter05.tmp")), entries);
  EXPECT_EQ(profile_list(), list);
  // The scratch files had no names: the temporary folder holds the three files alone.
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(root_ / "_tmp"))
    names.push_back(item.path().filename().string());
  // A directory is listed in no particular order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"proter04.tmp", "proter05.tmp", "proter06.tmp"}));
}

// ---- The counter between frames ----------------------------------------------------

class ProgressBetweenFrames : public CutOrderTest {
 protected:
  void SetUp() override {
    // This override replaces the base class's set-up, so that has to be called by hand.
    CutOrderTest::SetUp();
    record_counter();
  }
};

TEST_F(ProgressBetweenFrames, TheScreenChangesOnlyWhenAFrameIsDue) {
  ProgressCounter progress;
  // Shown at once, as frames are still due here. The 50 counts that follow, 2 to 51, must leave no
  // trace on the screen.
  progress.raise();
  set_memory_frames_due(false);
  for (int i = 0; i < 50; ++i) progress.raise();
  EXPECT_EQ(counter_shown_, std::vector<std::string>{counter_cells(1)});
  // Once frames are due again the counter notices within a few counts, and from then
  // on shows each one.
  set_memory_frames_due(true);
  for (int i = 0; i < 20; ++i) progress.raise();
  EXPECT_GE(counter_shown_.size(), 5u);
  // 1 + 50 + 20 counts: the hidden ones were still counted, so the number goes on to 71 and does
  // not resume at 2.
  EXPECT_EQ(counter_shown_.back(), counter_cells(71));
}

TEST_F(ProgressBetweenFrames, TheLastCountIsShownBeforeItIsCleared) {
  set_memory_frames_due(false);
  {
    ProgressCounter progress;
    for (int i = 0; i < 40; ++i) progress.raise();
    // Called while the counter object still exists. Count 40 must appear once before the blanks,
    // and the end of the object after it must add nothing, which is why the check stands behind
    // the block.
    clear_progress();
  }
  EXPECT_EQ(counter_shown_, std::vector<std::string>{counter_cells(40)});
  EXPECT_EQ(screen_text(23, 67, 80), std::string(14, ' '));
}

TEST_F(ProgressBetweenFrames, WorkThatStopsWithAnErrorLeavesItsLastCount) {
  set_memory_frames_due(false);
  EXPECT_EQ(error_of([] {
              ProgressCounter progress;
              for (int i = 0; i < 7; ++i) progress.raise();
              // The error leaves the scope of the counter, which is destroyed on the way out. No
              // frame was due and nothing cleared the row, so the 7 has to remain there.
              fail(msg::kInputPastEnd);
            }),
            "Input past end of file");
  EXPECT_EQ(screen_text(23, 67, 80), counter_cells(7));
}

TEST_F(ProgressBetweenFrames, APreparationShowsItsFinalCount) {
  set_memory_frames_due(false);
  write_cuts({make_cut("1", entry_named("A"), "0", "G"), make_cut("2", entry_named("B"), "0", "G")});
  prepare_cut_list(installation_);
  // Six in all, counted as in the reference: the key, two cuts, the second group line and two
  // entries. With no frame due only this last number appears.
  EXPECT_EQ(counter_shown_, std::vector<std::string>{counter_cells(2 + 1 + 2 + 1)});
}

}  // namespace
