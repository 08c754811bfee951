#pragma once
// The cuts file alakopa.dat and the temporary files around it. A cut is 33 text
// fields, read field by field whatever the line grouping of its writer; the program
// itself writes cuts only in the five-line layout (7, 7, 7, 7 and 5 fields) or one
// field per line.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/install.h"
#include "common/record_bulk.h"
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

struct Cut {
  std::array<std::string, kCutFields> fields;

  /// Field `number` counted from 1, as the cuts file's layout names them.
  const std::string& field(int number) const { return fields[static_cast<std::size_t>(number - 1)]; }
  const std::string& profile_code() const { return field(11); }
  const std::string& paint_code() const { return field(13); }
  const std::string& paint_description() const { return field(14); }
  const std::string& profile_description() const { return field(28); }
  const std::string& mark_value() const { return field(30); }
  const std::string& group_key() const { return field(33); }

  bool has_entry(const Entry& entry) const;
  Entry entry() const;
};

/// The next 33 fields of `channel` into `cut`, reusing its storage. The caller has
/// tested at_end first; data that ends inside the cut fails "Input past end of file".
void read_cut(int channel, Cut& cut);
/// The cut in the five-line layout.
void write_cut(int channel, const Cut& cut);
/// One text field as a line of its own.
void write_field(int channel, std::string_view text);

/// A cut seen in place in a channel's read buffer, when its 33 fields stand there whole
/// as plain fields (common/record_bulk.h): what read_cut would give, without a string
/// per field. Its texts hold until the next operation on that channel.
struct CutInPlace {
  std::array<std::string_view, kCutFields> fields;
  PlainFields seen;

  std::string_view field(int number) const { return fields[static_cast<std::size_t>(number - 1)]; }
  std::string_view group_key() const { return field(33); }
  bool has_entry(const Entry& entry) const;
};

/// Whether the next cut of `channel` can be seen in place; if so `cut` shows it and the
/// position has not moved. If not, read_cut reads the cut (or gives the failure).
bool peek_cut(int channel, CutInPlace& cut);
/// Moves past the cut that peek_cut has just seen, to where read_cut would have left it.
void skip_cut(int channel, const CutInPlace& cut);
/// The cut in the five-line layout: the bytes write_cut gives for the same texts.
void write_cut(int channel, const CutInPlace& cut);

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
