#include "cutorder/rearrange.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "cutorder/prepare.h"
#include "cutorder/texts.h"
#include "tests/support/record_test_helpers.h"
#include "tests/unit/cutorder/cutorder_fixture.h"

namespace {

using namespace cutorder_test;
using namespace std::string_literals;

class RearrangeCutsFile : public CutOrderTest {
 protected:
  // The profile list as the preparation makes it from the cuts file now in place.
  void prepare() {
    prepare_cut_list(installation_);
    use_memory_console(ScreenKind::text);
  }
  // The definition of the new cuts file: every field of anadiat1.tmp, then of
  // anadiat2.tmp, read one by one and written as a line of its own.
  std::string work_files_joined_field_by_field() {
    const std::string joined = installation_.temporary_file("joined.tmp");
    open_file(joined, 40, FileMode::writing);
    for (const char* name : {"anadiat1.tmp", "anadiat2.tmp"}) {
      open_file(installation_.temporary_file(name), 41, FileMode::reading);
      std::string text;
      while (!at_end(41)) {
        read_field(41, text);
        write_record(40, {text});
      }
      close_file(41);
    }
    close_file(40);
    return read_bytes(temp_file("joined.tmp"));
  }
  std::vector<std::string> labels_of_cuts_file() {
    std::vector<std::string> labels;
    for (const CutTexts& cut : read_cuts_back(cuts_file(installation_))) labels.push_back(cut.field(1));
    return labels;
  }
};

TEST_F(RearrangeCutsFile, ChosenEntryComesFirst) {
  const Entry a = entry_named("A"), b = entry_named("B"), c = entry_named("C");
  struct Case {
    const char* name;
    std::vector<CutTexts> cuts;
    std::int64_t position;
    std::vector<std::string> order;  // field 1 of each cut afterwards
  };
  const Case cases[] = {
      {"B of A1 B1 A2 C1 B2",
       {make_cut("A1", a, "0", "G"), make_cut("B1", b, "0", "G"), make_cut("A2", a, "0", "G"),
        make_cut("C1", c, "0", "G"), make_cut("B2", b, "0", "G")},
       2,
       {"B1/1", "B2/1", "A1/1", "A2/1", "C1/1"}},
      {"C, the last entry",
       {make_cut("A1", a, "0", "G"), make_cut("B1", b, "0", "G"), make_cut("C1", c, "0", "G")},
       3,
       {"C1/1", "A1/1", "B1/1"}},
      {"a cut of B in another group stays among the remaining cuts",
       {make_cut("A1", a, "0", "G"), make_cut("B1", b, "0", "H"), make_cut("A2", a, "0", "G"),
        make_cut("B2", b, "0", "G"), make_cut("C1", c, "0", "H")},
       2,
       {"B2/1", "A1/1", "B1/1", "A2/1", "C1/1"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    write_cuts(k.cuts, Layout::across_cuts);
    prepare();
    rearrange_cuts_file(installation_, k.position);
    EXPECT_EQ(labels_of_cuts_file(), k.order);
  }
}

TEST_F(RearrangeCutsFile, FileBytesInBothLayouts) {
  const Entry a = entry_named("A"), b = entry_named("B");
  const std::vector<CutTexts> cuts = {make_cut("A1", a, "0", "G"), make_cut("B1", b, "1", "G"),
                                      make_cut("A2", a, "", "G"), make_cut("B2", b, "0", "H"),
                                      make_cut("B3", b, "0", "G")};
  write_cuts(cuts, Layout::bare_where_possible);
  prepare();
  rearrange_cuts_file(installation_, 2);
  EXPECT_EQ(read_bytes(temp_file("anadiat1.tmp")), five_line_bytes(cuts[1]) + five_line_bytes(cuts[4]));
  EXPECT_EQ(read_bytes(temp_file("anadiat2.tmp")),
            five_line_bytes(cuts[0]) + five_line_bytes(cuts[2]) + five_line_bytes(cuts[3]));
  std::string expected;
  for (int i : {1, 4, 0, 2, 3}) expected += one_field_per_line_bytes(cuts[static_cast<std::size_t>(i)]);
  EXPECT_EQ(read_bytes(cuts_path()), expected);
  EXPECT_FALSE(std::filesystem::exists(temp_file("anadiat3.tmp")));

  // The new cuts file is read as the same cuts: the list made from it starts with B.
  prepare();
  EXPECT_EQ(entry_at_position(installation_, 1).entry, b);
}

// The join copies plain fields as bytes: the new cuts file must be the work files'
// fields read one by one and written a line each, in every layout, also around a field
// that the reader takes field by field (bare, blanks, quotes or a NUL inside), in a
// moved cut, a remaining one and the last.
TEST_F(RearrangeCutsFile, TheNewCutsFileIsTheWorkFilesJoinedFieldByField) {
  const Entry a = entry_named("A"), b = entry_named("B");
  const std::vector<CutTexts> cuts = {make_cut("A1", a, "0", "G"), make_cut("B1", b, "1", "G"),
                                      make_cut("A2", a, "", "G"),  make_cut("B2", b, "0", "H"),
                                      make_cut("A3", a, "0", "G"), make_cut("B3", b, "0", "G")};
  // How field 2 of one cut stands in the file instead of "<label>/2".
  const std::string awkward[] = {"x\"y", "x\"y  ", "  x\"y",   "\tx\"y",  "\"a\"  ",    "  \"a\"",      "\"a\0b\""s,
                                 "bare", "\0\"a"s, "\0\"a b"s, "\"c,d\"", "\"e\r\nf\"", "\"\x8F\xE0\"", "\"\""};
  for (const char* label : {"A2", "B1", "B3"}) {  // remaining, moved, the last
    for (const std::string& field : awkward) {
      for (Layout layout : {Layout::five_lines, Layout::one_field_per_line, Layout::across_cuts}) {
        std::string bytes = cuts_file_bytes(cuts, layout);
        const std::string plain = "\"" + std::string(label) + "/2\"";
        bytes.replace(bytes.find(plain), plain.size(), field);
        write_bytes(cuts_path(), bytes);
        prepare();
        rearrange_cuts_file(installation_, 2);
        ASSERT_EQ(read_bytes(cuts_path()), work_files_joined_field_by_field())
            << label << ", field " << printable(field) << ", layout " << static_cast<int>(layout);
      }
    }
  }
}

TEST_F(RearrangeCutsFile, CounterAndScreen) {
  // Ten cuts, two of them moved: 1 to 10 for the split, 11 to 76 for their 66 fields.
  std::vector<CutTexts> cuts;
  for (int i = 0; i < 10; ++i)
    cuts.push_back(make_cut("c" + std::to_string(i), entry_named(i == 3 || i == 7 ? "M" : "K"), "0", "G"));
  write_cuts(cuts);
  prepare();
  record_counter();
  rearrange_cuts_file(installation_, 2);
  ASSERT_EQ(counter_shown_.size(), 76u);
  for (std::size_t k = 1; k <= 76; ++k) EXPECT_EQ(counter_shown_[k - 1], counter_cells(static_cast<std::int64_t>(k)));
  EXPECT_EQ(screen_text(22, 67, 80), pad("", 14));
  EXPECT_EQ(screen_text(23, 67, 80), pad("", 14));
  EXPECT_EQ(screen_text(25, 1, 80), screen_texts().rearranging);
  EXPECT_EQ(foreground_at(25, 1), 14);
  EXPECT_EQ(memory_screen().char_at(24, 3), 25);
  EXPECT_EQ(labels_of_cuts_file().front(), "c3/1");
  expect_label_while_counting(14);  // "kitrino", like the message
}

TEST_F(RearrangeCutsFile, FailuresLeaveTheCutsFileUntouched) {
  const Entry a = entry_named("A"), b = entry_named("B");
  const std::string two_cuts =
      cuts_file_bytes({make_cut("A1", a, "0", "G"), make_cut("B1", b, "0", "G")}, Layout::five_lines);
  struct Case {
    const char* name;
    std::string cuts;
    std::int64_t position;
    std::string message;
  };
  const Case cases[] = {
      {"the file ends inside a cut", two_cuts + record_bytes({"x", "y", "z"}), 2, "Input past end of file"},
      {"a position past the list", two_cuts, 3, "Input past end of file"},
  };
  for (const Case& c : cases) {
    write_bytes(cuts_path(), two_cuts);
    prepare();
    write_bytes(cuts_path(), c.cuts);
    EXPECT_EQ(error_of([&] { rearrange_cuts_file(installation_, c.position); }), c.message) << c.name;
    EXPECT_EQ(read_bytes(cuts_path()), c.cuts) << c.name;
    close_all_channels_quietly();
  }
  std::filesystem::remove(temp_file("proter06.tmp"));
  EXPECT_EQ(error_of([&] { rearrange_cuts_file(installation_, 2); }), "File not found");
  EXPECT_EQ(read_bytes(cuts_path()), two_cuts);
}

}  // namespace
