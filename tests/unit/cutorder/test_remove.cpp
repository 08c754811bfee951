/*
 * Checks delete_profile_cuts against real files and a console held in memory. Each test writes a
 * cuts file, builds the profile list from it, queues keys and runs the deletion, which ends in a
 * ProgramStarted exception rather than a return. The bytes left in the cuts file and the cells of
 * the screen are then compared with what the answer to the prompt should give.
 */
#include "cutorder/remove.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/records/record_channels.h"
#include "cutorder/prepare.h"
#include "cutorder/texts.h"
#include "tests/unit/cutorder/cutorder_fixture.h"

namespace {

using namespace cutorder_test;

// The length is given because a string built from the bare literal would stop at the leading NUL
// and hold no key.
const std::string kUp("\0H", 2), kEsc("\x1b");

class DeleteProfileCuts : public CutOrderTest {
 protected:
  void SetUp() override {
    CutOrderTest::SetUp();
    install_programs();
  }
  // The list is built from the cuts file as it stands, so the cuts must be written before this;
  // positions given to delete_on count the profiles of that list.
  void prepare() {
    prepare_cut_list(installation_);
    use_memory_console(ScreenKind::text);
  }
  // Runs the deletion on `key`; it must end by starting this program again.
  void delete_on(std::string_view key, std::int64_t position) {
    queue_keys(key);
    try {
      delete_profile_cuts(installation_, position);
    } catch (const ProgramStarted& started) {
      EXPECT_EQ(started.dos_path, program_path("talvenor.exe"));
      return;
    }
  }
};

TEST_F(DeleteProfileCuts, ConfirmedByPlusOnly) {
  const Entry a = entry_named("A"), b = entry_named("B");
  const std::vector<CutTexts> cuts = {make_cut("A1", a, "0", "G"), make_cut("B1", b, "0", "G"),
                                      make_cut("A2", a, "0", "G")};
  struct Case {
    std::string key;
    bool deletes;
  };
  const Case cases[] = {{"+", true},  {"-", false}, {"\r", false}, {kEsc, false},
                        {kUp, false}, {"=", false}, {"++", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.key));
    write_cuts(cuts, Layout::one_line_per_cut);
    const std::string before = read_bytes(cuts_path());
    prepare();
    delete_on(c.key, 1);
    // Position 1 is the profile of the first cut, so "+" removes A1 and A2 and leaves B1, now in
    // the five-line layout. A refusal must leave even the old layout alone.
    EXPECT_EQ(read_bytes(cuts_path()), c.deletes ? five_line_bytes(cuts[1]) : before);
    EXPECT_EQ(screen_text(25, 1, 80), screen_texts().confirm_delete);
    EXPECT_EQ(foreground_at(25, 1), 12);  // "kokkino"
    EXPECT_EQ(memory_screen().char_at(24, 1), 25);
  }
}

TEST_F(DeleteProfileCuts, KeepsOtherGroupsAndEveryField) {
  const Entry a = entry_named("A"), b = entry_named("B");
  // The profiles are counted in order of first appearance: B with "G", A with "G", A with "H".
  // Position 2 therefore takes A1 and A3, although their third arguments differ, and spares A2.
  const std::vector<CutTexts> cuts = {make_cut("B0", b, "0", "G"), make_cut("A1", a, "1", "G"),
                                      make_cut("A2", a, "0", "H"), make_cut("B1", b, "", "G"),
                                      make_cut("A3", a, "0", "G")};
  write_cuts(cuts, Layout::bare_where_possible);
  prepare();
  delete_on("+", 2);
  EXPECT_EQ(read_bytes(cuts_path()), five_line_bytes(cuts[0]) + five_line_bytes(cuts[2]) + five_line_bytes(cuts[3]));
  EXPECT_FALSE(std::filesystem::exists(temp_file("alakopa.tmp")));
}

TEST_F(DeleteProfileCuts, TheOnlyEntryLeavesAnEmptyCutsFile) {
  const Entry a = entry_named("A");
  write_cuts({make_cut("A1", a, "0", "G"), make_cut("A2", a, "0", "G")});
  prepare();
  delete_on("+", 1);
  EXPECT_EQ(read_bytes(cuts_path()), "");
  // The restarted run then hands back to the cutting program.
  EXPECT_THROW(prepare_cut_list(installation_), ProgramStarted);
}

TEST_F(DeleteProfileCuts, CounterShowsTheFirstCutThenEveryCut) {
  std::vector<CutTexts> cuts;
  for (int i = 0; i < 7; ++i) cuts.push_back(make_cut(std::to_string(i), entry_named(i % 2 ? "A" : "B"), "0", "G"));
  write_cuts(cuts);
  prepare();
  record_counter();
  delete_on("+", 2);
  ASSERT_EQ(counter_shown_.size(), 8u);
  // Seven cuts give eight displays, 1 to 8: the first comes before any cut is counted.
  for (std::size_t k = 1; k <= 8; ++k) EXPECT_EQ(counter_shown_[k - 1], counter_cells(static_cast<std::int64_t>(k)));
  EXPECT_EQ(screen_text(22, 67, 80), pad("", 14));
  EXPECT_EQ(screen_text(23, 67, 80), pad("", 14));
  EXPECT_EQ(read_cuts_back(cuts_file(installation_)).size(), 4u);
  expect_label_while_counting(10);  // "prasino": the prompt alone is in "kokkino"
}

TEST_F(DeleteProfileCuts, FailuresLeaveTheCutsFileUntouched) {
  const std::string cuts = cuts_file_bytes({make_cut("A1", entry_named("A"), "0", "G")}, Layout::five_lines);
  write_bytes(cuts_path(), cuts);
  prepare();
  // The list was prepared from the whole file; the three fields added afterwards are too few for a
  // cut, so the reading fails midway through the confirmed deletion.
  const std::string broken = cuts + record_bytes({"half", "a", "cut"});
  write_bytes(cuts_path(), broken);
  queue_keys("+");
  EXPECT_EQ(error_of([&] { delete_profile_cuts(installation_, 1); }), "Input past end of file");
  EXPECT_EQ(read_bytes(cuts_path()), broken);
  close_all_channels_quietly();
  write_bytes(cuts_path(), cuts);
  // Here the cuts file is whole again, but the list holds one profile, so position 2 lies past its
  // end.
  queue_keys("+");
  EXPECT_EQ(error_of([&] { delete_profile_cuts(installation_, 2); }), "Input past end of file");
  EXPECT_EQ(read_bytes(cuts_path()), cuts);
}

}  // namespace
