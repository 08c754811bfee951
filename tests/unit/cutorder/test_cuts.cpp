#include "cutorder/cuts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/record_channels.h"
#include "common/record_format.h"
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
  for (Layout layout : {Layout::five_lines, Layout::one_field_per_line, Layout::one_line_per_cut,
                        Layout::across_cuts, Layout::bare_where_possible}) {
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
  const Case cases[] = {
      {{"P1", "Bar", "C1", "White"}, true},   {{"P1 ", "Bar", "C1", "White"}, false},
      {{"p1", "Bar", "C1", "White"}, false},  {{"P1", "Bar2", "C1", "White"}, false},
      {{"P1", "Bar", "C2", "White"}, false},  {{"P1", "Bar", "C1", "white"}, false},
      {{"P1", "Bar", "", "White"}, false},
  };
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
