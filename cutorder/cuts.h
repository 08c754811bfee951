#pragma once
// The cuts file alakopa.dat and the temporary files around it. A cut is 33 text
// fields, read field by field whatever the line grouping of its writer; the program
// itself writes cuts only in the five-line layout (7, 7, 7, 7 and 5 fields) or one
// field per line.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/install/install.h"
#include "common/records/record_view.h"
#include "cutorder/progress.h"

/// The cuts file: alakopa.dat in the data folder.
std::string cuts_file(const Installation& installation);

namespace temp_name {
inline constexpr std::string_view kGroupCuts = "proter04.tmp";
inline constexpr std::string_view kEntries = "proter05.tmp";
inline constexpr std::string_view kProfileList = "proter06.tmp";
inline constexpr std::string_view kMovedCuts = "anadiat1.tmp";
inline constexpr std::string_view kRemainingCuts = "anadiat2.tmp";
inline constexpr std::string_view kNewCutsFile = "anadiat3.tmp";
inline constexpr std::string_view kReducedCutsFile = "alakopa.tmp";
}  // namespace temp_name

/// One channel per file, apart from those of the installation lookups (254 and 255),
/// so that no step can collide with another step's file.
namespace channel {
inline constexpr int kCutsFile = 21;
inline constexpr int kGroupCuts = 22;
inline constexpr int kEntries = 23;
inline constexpr int kProfileList = 24;
inline constexpr int kMovedCuts = 25;
inline constexpr int kRemainingCuts = 26;
inline constexpr int kNewCutsFile = 27;
inline constexpr int kReducedCutsFile = 28;
}  // namespace channel

inline constexpr int kCutFields = 33;

/// A profile entry: profile code, profile description, paint code, paint description.
/// Two entries are the same only when all four texts have the same bytes.
struct Entry {
  std::string profile_code;
  std::string profile_description;
  std::string paint_code;
  std::string paint_description;
  bool operator==(const Entry&) const = default;
};

/// Where the named fields stand in a cut, counted from 1 as the cuts file's layout
/// counts them. The other 27 are carried through unchanged.
namespace cut_field {
inline constexpr int kProfileCode = 11;
inline constexpr int kPaintCode = 13;
inline constexpr int kPaintDescription = 14;
inline constexpr int kProfileDescription = 28;
inline constexpr int kMarkValue = 30;
inline constexpr int kGroupKey = 33;
}  // namespace cut_field

/// Field `number` (counted from 1, as cut_field counts) of a cut's fields.
inline std::string_view cut_text(const FieldsView& fields, int number) {
  return fields[static_cast<std::size_t>(number - 1)];
}

/// Whether a cut's fields are those of `entry`.
bool has_entry(const FieldsView& fields, const Entry& entry);

/// A plain field's text as write_record writes it, between quotes (it holds none), at
/// `out`; returns the end.
inline char* put_plain_text(char* out, std::string_view text) {
  *out++ = '"';
  std::memcpy(out, text.data(), text.size());
  out += text.size();
  *out++ = '"';
  return out;
}

/// The bytes that write_cut writes for a cut read in place (plain fields, FieldsView::
/// in_place), at `out`: the five lines of its fields between quotes. Returns how many.
std::size_t put_plain_cut(const FieldsView& fields, char* out);

/// A cut as the record layer hands it over (common/record_view.h): its texts point into
/// the read buffer where the cut stands whole there, into the cut's own storage
/// otherwise, and hold until the next operation on the channel it was read from.
struct Cut {
  FieldsView fields{kCutFields};

  std::string_view profile_code() const { return named(cut_field::kProfileCode); }
  std::string_view paint_code() const { return named(cut_field::kPaintCode); }
  std::string_view paint_description() const { return named(cut_field::kPaintDescription); }
  std::string_view profile_description() const { return named(cut_field::kProfileDescription); }
  std::string_view mark_value() const { return named(cut_field::kMarkValue); }
  std::string_view group_key() const { return named(cut_field::kGroupKey); }

  bool has_entry(const Entry& entry) const { return ::has_entry(fields, entry); }

 private:
  std::string_view named(int number) const { return cut_text(fields, number); }
};

/// The next 33 fields of `channel`. The caller has tested at_end first; data that ends
/// inside the cut fails "Input past end of file".
void read_cut(int channel, Cut& cut);
/// The cut in the five-line layout: the bytes of write_record with its texts, seven,
/// seven, seven, seven and five at a time.
void write_cut(int channel, const Cut& cut);
/// One text field as a line of its own.
void write_field(int channel, std::string_view text);

/// The four entry texts of the next line of `channel` (fields in entry order).
void read_entry(int channel, Entry& entry);

/// A line of the profile list: the entry and its marked flag ("1" or "0").
struct ProfileLine {
  Entry entry;
  std::string marked_flag;
};
void read_profile_line(int channel, ProfileLine& line);

/// The line at `position` (from 1) of the profile list, read from its start. A
/// position past the end of the list fails "Input past end of file".
ProfileLine entry_at_position(const Installation& installation, std::int64_t position);

/// The group key of the first cut of the cuts file: opens it, reads one cut and closes
/// it. With a `counter` the read is a counted one.
std::string first_group_key(const Installation& installation, ProgressCounter* counter = nullptr);

/// Puts the finished file `temporary_name` of the temporary folder in the place of the
/// cuts file; at every instant the cuts file is the old one or the new one, complete.
void replace_cuts_file(const Installation& installation, std::string_view temporary_name);
