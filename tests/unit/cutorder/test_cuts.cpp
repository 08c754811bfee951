#include "cutorder/cuts.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "cutorder/prepare.h"
#include "cutorder/rearrange.h"
#include "cutorder/remove.h"
#include "tests/support/page_cache_support.h"
#include "tests/support/processor_support.h"
#include "tests/support/record_testing.h"
#include "tests/unit/cutorder/cutorder_fixture.h"

namespace {

using namespace cutorder_test;

constexpr int kChannel = 40;

class CutsFile : public CutOrderTest {};

std::vector<CutTexts> three_cuts() {
  Entry odd = entry_named("B");
  odd.profile_description = " leading, and trailing ";  // stays whole only when quoted
  odd.paint_code = "";
  return {make_cut("one", entry_named("A"), "0", "G"), make_cut("two", odd, "1.5", "G"),
          make_cut("three", entry_named("C"), "", "H")};
}

TEST_F(CutsFile, ReadsThirtyThreeFieldsPerCutWhateverTheLines) {
  const std::vector<CutTexts> cuts = three_cuts();
  for (Layout layout : {Layout::five_lines, Layout::one_field_per_line, Layout::one_line_per_cut, Layout::across_cuts,
                        Layout::bare_where_possible}) {
    write_cuts(cuts, layout);
    const std::vector<CutTexts> back = read_cuts_back(cuts_file(installation_));
    ASSERT_EQ(back.size(), cuts.size()) << static_cast<int>(layout);
    for (std::size_t i = 0; i < cuts.size(); ++i)
      EXPECT_TRUE(same_cut(back[i], cuts[i])) << static_cast<int>(layout) << " cut " << i;
  }
}

// Layouts in which read_cut finds the cut in place, and those in which it reads it one
// field at a time.
constexpr Layout kInPlaceAndRead[] = {Layout::five_lines, Layout::bare_where_possible};

TEST_F(CutsFile, NamedFieldsOfACut) {
  const CutTexts texts = make_cut("x", Entry{"code", "description", "paint", "paint text"}, "mark", "key");
  for (Layout layout : kInPlaceAndRead) {
    write_cuts({texts}, layout);
    open_file(cuts_file(installation_), kChannel, FileMode::reading);
    Cut cut;
    ASSERT_FALSE(at_end(kChannel));  // as every reader of cuts tests first
    read_cut(kChannel, cut);
    EXPECT_EQ(cut.fields.in_place(), layout == Layout::five_lines);
    EXPECT_EQ(cut.profile_code(), "code");
    EXPECT_EQ(cut.profile_description(), "description");
    EXPECT_EQ(cut.paint_code(), "paint");
    EXPECT_EQ(cut.paint_description(), "paint text");
    EXPECT_EQ(cut.mark_value(), "mark");
    EXPECT_EQ(cut.group_key(), "key");
    EXPECT_EQ(cut.fields[0], "x/1");
    EXPECT_EQ(cut.fields[31], "x/32");
    EXPECT_TRUE(cut.has_entry(Entry{"code", "description", "paint", "paint text"}));
    close_file(kChannel);
  }
}

TEST_F(CutsFile, EntriesCompareByExactBytes) {
  const Entry base{"P1", "Bar", "C1", "White"};
  struct Case {
    Entry other;
    bool same;
  };
  // clang-format off
  const Case cases[] = {
      {{"P1", "Bar", "C1", "White"}, true},   {{"P1 ", "Bar", "C1", "White"}, false},
      {{"p1", "Bar", "C1", "White"}, false},  {{"P1", "Bar2", "C1", "White"}, false},
      {{"P1", "Bar", "C2", "White"}, false},  {{"P1", "Bar", "C1", "white"}, false},
      {{"P1", "Bar", "", "White"}, false},
  };
  // clang-format on
  std::vector<CutTexts> cuts;
  for (const Case& c : cases) {
    cuts.push_back(make_cut("x", c.other, "0", "G"));
    EXPECT_EQ(c.other == base, c.same);
  }
  for (Layout layout : kInPlaceAndRead) {
    write_cuts(cuts, layout);
    open_file(cuts_file(installation_), kChannel, FileMode::reading);
    Cut cut;
    for (const Case& c : cases) {
      ASSERT_FALSE(at_end(kChannel));
      read_cut(kChannel, cut);
      EXPECT_EQ(cut.has_entry(base), c.same) << c.other.profile_code << "|" << c.other.paint_description;
    }
    close_file(kChannel);
  }
}

// A cut read in place is written from its bytes where they already stand in the five
// lines, and from its texts otherwise; a cut read one field at a time from its texts,
// bare where a text holds a quote. Each way gives write_record's bytes.
TEST_F(CutsFile, WritesTheFiveLineAndOneFieldPerLineLayouts) {
  const CutTexts plain = three_cuts()[1];
  CutTexts quoted = plain;
  quoted.field(5) = "a\"b";
  for (bool with_quote : {false, true}) {
    const CutTexts& texts = with_quote ? quoted : plain;
    for (Layout layout : {Layout::five_lines, Layout::one_field_per_line, Layout::bare_where_possible}) {
      SCOPED_TRACE(static_cast<int>(layout));
      write_cuts({texts}, layout);
      open_file(cuts_file(installation_), kChannel, FileMode::reading);
      Cut cut;
      ASSERT_FALSE(at_end(kChannel));
      read_cut(kChannel, cut);
      EXPECT_EQ(cut.fields.in_place(), layout != Layout::bare_where_possible && !with_quote);
      const std::string five = installation_.temporary_file("five.tmp");
      open_file(five, kChannel + 1, FileMode::writing);
      write_cut(kChannel + 1, cut);
      close_file();
      EXPECT_EQ(read_bytes(temp_file("five.tmp")), five_line_bytes(texts));
    }
  }

  const CutTexts cut = three_cuts()[1];
  const std::string single = installation_.temporary_file("single.tmp");
  open_file(single, kChannel, FileMode::writing);
  for (const std::string& field : cut.fields) write_field(kChannel, field);
  close_file(kChannel);
  EXPECT_EQ(read_bytes(temp_file("single.tmp")), one_field_per_line_bytes(cut));
  EXPECT_EQ(read_bytes(temp_file("single.tmp")).substr(0, 7), "\"two/1\"");
}

TEST_F(CutsFile, ACutThatEndsEarlyIsInputPastEnd) {
  const std::string whole = cuts_file_bytes({three_cuts()[0]}, Layout::five_lines);
  // Every shorter prefix that still holds a byte loses at least one field.
  for (std::size_t length = 1; length < whole.size() - 2; length += 7) {
    write_bytes(cuts_path(), whole.substr(0, length));
    Cut cut;
    open_file(cuts_file(installation_), kChannel, FileMode::reading);
    EXPECT_EQ(error_of([&] { read_cut(kChannel, cut); }), "Input past end of file") << length;
    close_file(kChannel);
  }
}

TEST_F(CutsFile, EntryAtPosition) {
  const Entry a = entry_named("A"), b = entry_named("B"), c = entry_named("C");
  write_profile_list({{a, "0"}, {b, "1"}, {c, ""}});
  struct Case {
    std::int64_t position;
    Entry entry;
    std::string flag;
  };
  const Case cases[] = {{1, a, "0"}, {2, b, "1"}, {3, c, ""}};
  for (const Case& k : cases) {
    const ProfileLine line = entry_at_position(installation_, k.position);
    EXPECT_EQ(line.entry, k.entry) << k.position;
    EXPECT_EQ(line.marked_flag, k.flag) << k.position;
  }
  EXPECT_EQ(error_of([&] { entry_at_position(installation_, 4); }), "Input past end of file");
  close_all_channels_quietly();
  // The list is closed again after each look-up: it can be opened for writing at once.
  EXPECT_NO_THROW(entry_at_position(installation_, 1));
  EXPECT_NO_THROW(open_file(installation_.temporary_file("proter06.tmp"), kChannel, FileMode::writing));
}

TEST_F(CutsFile, FirstGroupKey) {
  write_cuts(three_cuts(), Layout::across_cuts);
  EXPECT_EQ(first_group_key(installation_), "G");
  ProgressCounter counter;
  EXPECT_EQ(first_group_key(installation_, &counter), "G");
  EXPECT_EQ(counter.count(), 1);
}

TEST_F(CutsFile, ReplaceCutsFileLeavesOneCompleteFile) {
  write_bytes(cuts_path(), "old");
  write_bytes(temp_file("anadiat3.tmp"), "new");
  replace_cuts_file(installation_, "anadiat3.tmp");
  EXPECT_EQ(read_bytes(cuts_path()), "new");
  EXPECT_FALSE(std::filesystem::exists(temp_file("anadiat3.tmp")));

  // A cuts file spelt in capitals is replaced under its own name, not joined by a second.
  std::filesystem::remove(cuts_path());
  write_bytes(data_file("ALAKOPA.DAT"), "old");
  write_bytes(temp_file("alakopa.tmp"), "newer");
  replace_cuts_file(installation_, "alakopa.tmp");
  EXPECT_EQ(read_bytes(data_file("ALAKOPA.DAT")), "newer");
  EXPECT_FALSE(std::filesystem::exists(cuts_path()));

  EXPECT_EQ(error_of([&] { replace_cuts_file(installation_, "missing.tmp"); }), "File not found");
  EXPECT_EQ(read_bytes(data_file("ALAKOPA.DAT")), "newer");
}

TEST(CutsFilePath, JoinedToTheDataFolderAsItStands) {
  EXPECT_EQ(cuts_file(form_folders("C:\\ROOT\\")), "C:\\ROOT\\_dat\\alakopa.dat");
  EXPECT_EQ(cuts_file(form_folders("C:\\ROOT")), "C:\\ROOT_dat\\alakopa.dat");
  EXPECT_EQ(cuts_file(form_folders("")), "_dat\\alakopa.dat");
}

}  // namespace

// Cuts read in place in the read buffer, and the workflow steps that copy them from
// there: against the field-by-field way, on files of several buffers in every grouping.

namespace {

using namespace cutorder_test;

constexpr int kIn = 41;
constexpr int kOut = 42;
constexpr int kOther = 43;

class CutsInPlace : public CutOrderTest {};

// Cuts of three entries in two groups, some texts long, Greek, empty, with blanks or
// commas inside, or with a quote (which write_record writes bare): enough of them for
// several read buffers, so that cuts lie across every refill.
std::vector<CutTexts> many_cuts() {
  Entry odd = entry_named("B");
  odd.profile_description = " leading, and trailing ";
  odd.paint_code = "";
  const Entry entries[] = {entry_named("A"), odd, Entry{"\x8F\xE0", "\x80\x81 \x82", "C3", "paint 3"}};
  std::vector<CutTexts> cuts;
  for (int i = 0; i < 1500; ++i) {
    CutTexts cut = make_cut("c" + std::to_string(i), entries[i % 3], i % 7 == 0 ? "1" : "0", i % 5 == 4 ? "H" : "G");
    if (i % 11 == 0) cut.fields[2] = std::string(static_cast<std::size_t>(i % 300), 'L');
    if (i % 13 == 0) cut.fields[5] = "";
    if (i % 17 == 0) cut.fields[20] = "a, b\r\nc";
    cuts.push_back(cut);
  }
  return cuts;
}

// The split and the join one field at a time, into ref1, ref2 and ref3.
void rearrange_field_by_field(const Installation& installation, const std::string& key, const Entry& chosen) {
  CutTexts cut;
  open_file(cuts_file(installation), kIn, FileMode::reading);
  open_file(installation.temporary_file("ref1.tmp"), kOut, FileMode::writing);
  open_file(installation.temporary_file("ref2.tmp"), kOther, FileMode::writing);
  while (!at_end(kIn)) {
    read_cut_field_by_field(kIn, cut);
    write_cut_field_by_field(cut.group_key() == key && cut.has_entry(chosen) ? kOut : kOther, cut);
  }
  close_file();
  open_file(installation.temporary_file("ref3.tmp"), kOut, FileMode::writing);
  std::string field;
  for (const char* name : {"ref1.tmp", "ref2.tmp"}) {
    open_file(installation.temporary_file(name), kIn, FileMode::reading);
    while (!at_end(kIn)) {
      read_field(kIn, field);
      write_field(kOut, field);
    }
    close_file(kIn);
  }
  close_file(kOut);
}

// Files of some 400 KB: on a difference, where it begins rather than both files.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at " << at << ": <" << actual.substr(from, 80)
                                       << "> instead of <" << expected.substr(from, 80) << ">";
}

TEST_F(CutsInPlace, RearrangementGivesTheBytesOfTheFieldByFieldWay) {
  const std::vector<CutTexts> cuts = many_cuts();
  for (Layout layout : {Layout::five_lines, Layout::one_field_per_line, Layout::one_line_per_cut, Layout::across_cuts,
                        Layout::bare_where_possible}) {
    for (std::int64_t position : {2, 3}) {
      SCOPED_TRACE("layout " + std::to_string(static_cast<int>(layout)) + " position " + std::to_string(position));
      write_cuts(cuts, layout);
      prepare_cut_list(installation_);
      const Entry chosen = entry_at_position(installation_, position).entry;
      rearrange_field_by_field(installation_, first_group_key(installation_), chosen);
      rearrange_cuts_file(installation_, position);
      EXPECT_TRUE(same_bytes(read_bytes(temp_file("anadiat1.tmp")), read_bytes(temp_file("ref1.tmp"))));
      EXPECT_TRUE(same_bytes(read_bytes(temp_file("anadiat2.tmp")), read_bytes(temp_file("ref2.tmp"))));
      EXPECT_TRUE(same_bytes(read_bytes(cuts_path()), read_bytes(temp_file("ref3.tmp"))));
    }
  }
}

// The group cuts file of the preparation written from cuts read one field at a time.
std::string group_cuts_field_by_field(const Installation& installation, const std::filesystem::path& written) {
  const std::string key = first_group_key(installation);
  CutTexts cut;
  open_file(cuts_file(installation), kIn, FileMode::reading);
  open_file(installation.temporary_file("ref4.tmp"), kOut, FileMode::writing);
  while (!at_end(kIn)) {
    read_cut_field_by_field(kIn, cut);
    if (cut.group_key() != key) continue;
    const Entry entry = cut.entry();
    write_record(kOut, {entry.profile_code, entry.profile_description, entry.paint_code, entry.paint_description,
                        cut.mark_value()});
  }
  close_file();
  return read_bytes(written);
}

// The cuts file without the chosen entry's cuts of the working group, field by field.
std::string reduced_field_by_field(const Installation& installation, const Entry& chosen,
                                   const std::filesystem::path& written) {
  const std::string key = first_group_key(installation);
  CutTexts cut;
  open_file(cuts_file(installation), kIn, FileMode::reading);
  open_file(installation.temporary_file("ref5.tmp"), kOut, FileMode::writing);
  while (!at_end(kIn)) {
    read_cut_field_by_field(kIn, cut);
    if (!(cut.group_key() == key && cut.has_entry(chosen))) write_cut_field_by_field(kOut, cut);
  }
  close_file();
  return read_bytes(written);
}

TEST_F(CutsInPlace, PreparationAndDeletionGiveTheBytesAndCountsOfTheFieldByFieldWay) {
  install_programs();
  const std::vector<CutTexts> cuts = many_cuts();
  for (Layout layout : {Layout::five_lines, Layout::one_field_per_line, Layout::one_line_per_cut, Layout::across_cuts,
                        Layout::bare_where_possible}) {
    for (std::int64_t position : {1, 3}) {
      SCOPED_TRACE("layout " + std::to_string(static_cast<int>(layout)) + " position " + std::to_string(position));
      write_cuts(cuts, layout);
      record_counter().clear();
      prepare_cut_list(installation_);
      // The first cut, every cut, every group line after the first, every entry.
      std::size_t group_lines = 0;
      for (const CutTexts& cut : cuts) group_lines += cut.group_key() == cuts[0].group_key();
      EXPECT_EQ(counter_shown_.size(), 1 + cuts.size() + group_lines - 1 + 3);
      EXPECT_EQ(counter_shown_.back(), counter_cells(static_cast<std::int64_t>(counter_shown_.size())));
      EXPECT_TRUE(same_bytes(read_bytes(temp_file("proter04.tmp")),
                             group_cuts_field_by_field(installation_, temp_file("ref4.tmp"))));

      const std::string expected = reduced_field_by_field(
          installation_, entry_at_position(installation_, position).entry, temp_file("ref5.tmp"));
      use_memory_console(ScreenKind::text);
      record_counter().clear();
      queue_keys("+");
      EXPECT_THROW(delete_profile_cuts(installation_, position), ProgramStarted);
      EXPECT_EQ(counter_shown_.size(), 1 + cuts.size());
      EXPECT_TRUE(same_bytes(read_bytes(cuts_path()), expected));
    }
  }
}

// A file that ends inside its last cut fails where the field-by-field reading fails,
// wherever the buffer's edge falls, and leaves the cuts file as it was.
TEST_F(CutsInPlace, ACutCutShortFailsInPreparationAndDeletionAndTouchesNothing) {
  install_programs();
  const std::vector<CutTexts> cuts = many_cuts();
  write_cuts(cuts);
  prepare_cut_list(installation_);
  // Whole cuts, then the first bytes of one more: one byte, two lines, four lines.
  const std::pair<std::size_t, std::size_t> cases[] = {{cuts.size() - 1, 1}, {290, 2}, {607, 4}};
  for (const auto& [whole_cuts, lines] : cases) {
    SCOPED_TRACE(whole_cuts);
    const std::vector<CutTexts> before(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(whole_cuts));
    const std::string last = five_line_bytes(cuts[whole_cuts]);
    std::size_t part = 1;
    for (std::size_t line = 0; lines > 1 && line < lines; ++line) part = last.find("\r\n", part) + 2;
    const std::string broken = cuts_file_bytes(before, Layout::five_lines) + last.substr(0, part);
    write_bytes(cuts_path(), broken);
    use_memory_console(ScreenKind::text);
    EXPECT_EQ(error_of([&] { prepare_cut_list(installation_); }), "Input past end of file");
    close_all_channels_quietly();
    EXPECT_EQ(read_bytes(cuts_path()), broken);
    use_memory_console(ScreenKind::text);
    queue_keys("+");
    EXPECT_EQ(error_of([&] { delete_profile_cuts(installation_, 1); }), "Input past end of file");
    close_all_channels_quietly();
    EXPECT_EQ(read_bytes(cuts_path()), broken);
  }
}

// In place or read one field at a time, a cut is the same 33 texts, and the file goes on
// at the same place.
TEST_F(CutsInPlace, CutsInPlaceAreTheCutsOfTheFieldByFieldWay) {
  const std::vector<CutTexts> cuts = many_cuts();
  for (Layout layout : {Layout::five_lines, Layout::one_field_per_line, Layout::bare_where_possible}) {
    SCOPED_TRACE(static_cast<int>(layout));
    write_cuts(cuts, layout);
    open_file(cuts_file(installation_), kIn, FileMode::reading);
    open_file(cuts_file(installation_), kOther, FileMode::reading);
    Cut cut;
    CutTexts expected;
    std::size_t count = 0, in_place = 0;
    while (!at_end(kIn)) {
      ASSERT_LT(count, cuts.size());
      read_cut(kIn, cut);
      read_cut_field_by_field(kOther, expected);
      in_place += cut.fields.in_place();
      ASSERT_TRUE(same_cut(texts_of(cut), expected)) << "cut " << count;
      ASSERT_TRUE(same_cut(expected, cuts[count])) << "cut " << count;
      EXPECT_TRUE(cut.has_entry(cuts[count].entry()));
      EXPECT_EQ(cut.group_key(), cuts[count].group_key());
      EXPECT_EQ(cut.mark_value(), cuts[count].mark_value());
      ++count;
    }
    EXPECT_TRUE(at_end(kOther));
    close_file();
    EXPECT_EQ(count, cuts.size());
    // Plain fields are in place unless a refill cuts the cut in two; bare ones never are.
    if (layout == Layout::bare_where_possible) {
      EXPECT_EQ(in_place, 0u);
    } else {
      EXPECT_GT(in_place, cuts.size() * 9 / 10);
    }
  }
}

TEST_F(CutsInPlace, EntryOfACutInPlaceComparesByExactBytes) {
  const Entry base{"P1", "Bar", "C1", "White"};
  const Entry others[] = {{"P1 ", "Bar", "C1", "White"}, {"p1", "Bar", "C1", "White"}, {"P1", "Bar2", "C1", "White"},
                          {"P1", "Bar", "C2", "White"},  {"P1", "Bar", "C1", "white"}, {"P1", "Bar", "", "White"}};
  std::vector<CutTexts> cuts = {make_cut("x", base, "0", "G")};
  for (const Entry& other : others) cuts.push_back(make_cut("x", other, "0", "G"));
  write_cuts(cuts);
  open_file(cuts_file(installation_), kIn, FileMode::reading);
  Cut in_place;
  for (const CutTexts& cut : cuts) {
    ASSERT_FALSE(at_end(kIn));  // which fills the buffer
    read_cut(kIn, in_place);
    ASSERT_TRUE(in_place.fields.in_place());
    EXPECT_EQ(in_place.has_entry(base), cut.has_entry(base)) << cut.profile_code() << "|" << cut.paint_description();
  }
  EXPECT_TRUE(at_end(kIn));
}

// The preparation leaves the cuts file in the page cache, for the step that follows; a
// rearrangement or a deletion reads it for the last time, and once the new one is in
// place nothing of the old one is left there (held open here to look at it).
TEST_F(CutsInPlace, TheOldCutsFileLeavesThePageCacheOnlyWhenReplaced) {
  if (!page_cache_test::frees_cached_pages_here()) GTEST_SKIP() << "this file system keeps cached pages";
  if (processors_available() < 2) GTEST_SKIP() << "one processor: nothing is freed";
  install_programs();
  for (const bool deletion : {false, true}) {
    SCOPED_TRACE(deletion ? "deletion" : "rearrangement");
    const std::string bytes = cuts_file_bytes(many_cuts(), Layout::five_lines);
    page_cache_test::write_synced(cuts_path(), bytes);
    const int old_cuts = ::open(cuts_path().c_str(), O_RDONLY | O_CLOEXEC);
    const std::size_t pages = page_cache_test::cached_pages(old_cuts);
    ASSERT_GT(pages, 0u);
    prepare_cut_list(installation_);
    EXPECT_EQ(page_cache_test::cached_pages(old_cuts), pages);
    use_memory_console(ScreenKind::text);
    if (deletion) {
      queue_keys("+");
      EXPECT_THROW(delete_profile_cuts(installation_, 1), ProgramStarted);
    } else {
      rearrange_cuts_file(installation_, 2);
    }
    EXPECT_EQ(page_cache_test::cached_pages(old_cuts), 0u);
    ::close(old_cuts);
    EXPECT_NE(read_bytes(cuts_path()), bytes);
  }
}

}  // namespace
