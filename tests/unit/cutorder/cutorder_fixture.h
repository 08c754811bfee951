#pragma once
// Shared by the cut-order unit tests: a throw-away installation on the memory console,
// cuts built field by field, the cuts file written in any line grouping, and readers of
// the screen model.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/console/console.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "common/text/cp737.h"
#include "cutorder/cuts.h"
#include "cutorder/progress.h"
#include "tests/support/console_testing.h"
#include "tests/support/record_testing.h"
#include "tests/support/test_support.h"

namespace cutorder_test {

/// A cut as a test builds and keeps it: 33 texts of its own (a Cut only views those of
/// a file), named as the cuts file's layout names them.
struct CutTexts {
  std::array<std::string, kCutFields> fields;

  /// Field `number`, counted from 1.
  const std::string& field(int number) const { return fields[static_cast<std::size_t>(number - 1)]; }
  std::string& field(int number) { return fields[static_cast<std::size_t>(number - 1)]; }
  const std::string& profile_code() const { return field(cut_field::kProfileCode); }
  const std::string& paint_description() const { return field(cut_field::kPaintDescription); }
  const std::string& mark_value() const { return field(cut_field::kMarkValue); }
  const std::string& group_key() const { return field(cut_field::kGroupKey); }
  Entry entry() const {
    return Entry{field(cut_field::kProfileCode), field(cut_field::kProfileDescription), field(cut_field::kPaintCode),
                 field(cut_field::kPaintDescription)};
  }
  bool has_entry(const Entry& other) const { return entry() == other; }
};

/// A cut whose 27 carried fields name the cut and the field, so that a test sees at
/// once whether every field came through in its place.
inline CutTexts make_cut(std::string_view label, const Entry& entry, std::string_view mark, std::string_view group) {
  CutTexts cut;
  for (int i = 1; i <= kCutFields; ++i) cut.field(i) = std::string(label) + "/" + std::to_string(i);
  cut.field(cut_field::kProfileCode) = entry.profile_code;
  cut.field(cut_field::kProfileDescription) = entry.profile_description;
  cut.field(cut_field::kPaintCode) = entry.paint_code;
  cut.field(cut_field::kPaintDescription) = entry.paint_description;
  cut.field(cut_field::kMarkValue) = mark;
  cut.field(cut_field::kGroupKey) = group;
  return cut;
}

inline Entry entry_named(std::string_view name) {
  return Entry{"P-" + std::string(name), "profile " + std::string(name), "C" + std::string(name),
               "paint " + std::string(name)};
}

/// One record as write_record writes it: every field quoted, but a field that holds a
/// quote bare; commas, CR LF.
inline std::string record_bytes(const std::vector<std::string>& fields) {
  std::string bytes;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) bytes += ',';
    const bool bare = fields[i].find('"') != std::string::npos;
    if (!bare) bytes += '"';
    bytes += fields[i];
    if (!bare) bytes += '"';
  }
  return bytes + "\r\n";
}

inline std::vector<std::string> fields_of(const CutTexts& cut, int first, int last) {
  return {cut.fields.begin() + (first - 1), cut.fields.begin() + last};
}

inline std::string five_line_bytes(const CutTexts& cut) {
  return record_bytes(fields_of(cut, 1, 7)) + record_bytes(fields_of(cut, 8, 14)) +
         record_bytes(fields_of(cut, 15, 21)) + record_bytes(fields_of(cut, 22, 28)) +
         record_bytes(fields_of(cut, 29, 33));
}

inline std::string one_field_per_line_bytes(const CutTexts& cut) {
  std::string bytes;
  for (const std::string& field : cut.fields) bytes += record_bytes({field});
  return bytes;
}

/// Line groupings in which the cutting program may have written the cuts file.
enum class Layout {
  five_lines,           // 7, 7, 7, 7, 5
  one_field_per_line,   // 33 lines
  one_line_per_cut,     // 33 fields on one line
  across_cuts,          // lines of 4, 9, 1, 13 and 6 fields, running over cut boundaries
  bare_where_possible,  // 33 per line, every field that allows it without quotes
};

inline bool can_stand_bare(const std::string& field) {
  if (field.empty() || field.front() == ' ' || field.back() == ' ' || field.front() == '\t') return false;
  return field.find_first_of(",\"\r\n") == std::string::npos;
}

inline std::string cuts_file_bytes(const std::vector<CutTexts>& cuts, Layout layout) {
  std::string bytes;
  if (layout == Layout::across_cuts) {
    static constexpr std::size_t kSizes[] = {4, 9, 1, 13, 6};
    std::vector<std::string> all;
    for (const CutTexts& cut : cuts) all.insert(all.end(), cut.fields.begin(), cut.fields.end());
    std::size_t at = 0;
    for (std::size_t line = 0; at < all.size(); ++line) {
      const std::size_t size = std::min(kSizes[line % std::size(kSizes)], all.size() - at);
      bytes += record_bytes(
          {all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + size)});
      at += size;
    }
    return bytes;
  }
  for (const CutTexts& cut : cuts) {
    switch (layout) {
      case Layout::five_lines: bytes += five_line_bytes(cut); break;
      case Layout::one_field_per_line: bytes += one_field_per_line_bytes(cut); break;
      case Layout::one_line_per_cut: bytes += record_bytes(fields_of(cut, 1, 33)); break;
      case Layout::bare_where_possible:
        for (int i = 0; i < kCutFields; ++i) {
          const std::string& field = cut.fields[static_cast<std::size_t>(i)];
          if (i > 0) bytes += ',';
          const bool bare = can_stand_bare(field) || field.find('"') != std::string::npos;
          bytes += bare ? field : '"' + field + '"';
        }
        bytes += "\r\n";
        break;
      case Layout::across_cuts: break;
    }
  }
  return bytes;
}

/// The bytes shown in columns `first` to `last` of `row` of the memory screen.
inline std::string screen_text(int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) text += static_cast<char>(memory_screen().char_at(row, column));
  return text;
}

/// An installation in a scratch folder: path.dat naming root/ (with its trailing
/// separator), the data and temporary folders, and the memory console.
class CutOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_memory_console(ScreenKind::text);
    root_ = scratch_.path() / "root";
    std::filesystem::create_directories(root_ / "_dat");
    std::filesystem::create_directories(root_ / "_tmp");
    installation_ = form_folders(root_.string() + "/");
    write_bytes(scratch_.path() / "path.dat", record_bytes({installation_.root}));
  }
  void TearDown() override {
    watch_memory_screen(nullptr);
    close_all_channels_quietly();
  }

  std::filesystem::path data_file(std::string_view name) const { return root_ / "_dat" / name; }
  std::filesystem::path temp_file(std::string_view name) const { return root_ / "_tmp" / name; }
  std::filesystem::path cuts_path() const { return data_file("alakopa.dat"); }

  void write_cuts(const std::vector<CutTexts>& cuts, Layout layout = Layout::five_lines) {
    write_bytes(cuts_path(), cuts_file_bytes(cuts, layout));
  }
  /// The profile list as the preparation leaves it: entry and flag per line.
  void write_profile_list(const std::vector<std::pair<Entry, std::string>>& lines) {
    std::string bytes;
    for (const auto& [entry, flag] : lines)
      bytes += record_bytes(
          {entry.profile_code, entry.profile_description, entry.paint_code, entry.paint_description, flag});
    write_bytes(temp_file("proter06.tmp"), bytes);
  }
  /// Stand-ins for the suite's programs, so that a check for the file finds one.
  void install_programs() {
    for (const char* name : {"tirva.exe", "morvissa.exe", "talvenor.exe", "lumorax.exe", "vintor.exe"})
      write_bytes(root_ / name, "MZ");
  }
  std::string program_path(std::string_view name) const { return installation_.program(name); }

  /// Records the counter as the screen model shows it at every raise (each raise shows
  /// a new number), and the label above it with the colour it was written in.
  std::vector<std::string>& record_counter() {
    watch_memory_screen([this, last = screen_text(23, 67, 80)](const ScreenBuffer& screen) mutable {
      const std::string counter = screen_text(23, 67, 80);
      if (counter == last) return;
      last = counter;
      if (counter == std::string(14, ' ')) return;  // cleared when the work ends
      counter_shown_.push_back(counter);
      label_shown_.push_back({screen_text(22, 67, 80), screen.cell(22, 67).foreground});
    });
    return counter_shown_;
  }
  struct LabelShown {
    std::string text;
    int foreground;
  };
  /// The label "Πρόοδος:" as it stood at row 22 from column 67 while counting.
  void expect_label_while_counting(int foreground) {
    ASSERT_FALSE(label_shown_.empty());
    const std::string label = to_cp737("Πρόοδος:") + std::string(6, ' ');
    for (const LabelShown& shown : label_shown_) {
      ASSERT_EQ(shown.text, label);
      ASSERT_EQ(shown.foreground, foreground);
    }
  }

  ScratchFolder scratch_;
  std::filesystem::path root_;
  Installation installation_;
  std::vector<std::string> counter_shown_;
  std::vector<LabelShown> label_shown_;
};

inline int foreground_at(int row, int column) { return memory_screen().cell(row, column).foreground; }

/// What the counter writes for `count`, padded with what the blank panel row holds.
inline std::string counter_cells(std::int64_t count) {
  std::string text = " " + std::to_string(count) + " ";
  text.resize(14, ' ');
  return text;
}

inline std::string pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

/// The texts of a cut as read_cut hands it over.
inline CutTexts texts_of(const Cut& cut) {
  CutTexts texts;
  for (std::size_t i = 0; i < texts.fields.size(); ++i) texts.fields[i] = cut.fields[i];
  return texts;
}

/// The same cuts read back from a file of any grouping with read_cut.
inline std::vector<CutTexts> read_cuts_back(const std::string& dos_name) {
  std::vector<CutTexts> cuts;
  constexpr int kChannel = 90;
  open_file(dos_name, kChannel, FileMode::reading);
  Cut cut;
  while (!at_end(kChannel)) {
    read_cut(kChannel, cut);
    cuts.push_back(texts_of(cut));
  }
  close_file(kChannel);
  return cuts;
}

/// The field-by-field way that the cut order's in-place reading and writing stand for:
/// 33 read_field calls, and write_record for the five lines.
inline void read_cut_field_by_field(int channel, CutTexts& cut) {
  for (std::string& field : cut.fields) read_field(channel, field);
}
inline void write_cut_field_by_field(int channel, const CutTexts& cut) {
  std::span<const std::string> rest(cut.fields);
  for (std::size_t size : {7, 7, 7, 7, 5}) {
    write_record(channel, rest.first(size));
    rest = rest.subspan(size);
  }
}

inline bool same_cut(const CutTexts& a, const CutTexts& b) { return a.fields == b.fields; }

}  // namespace cutorder_test
