#include "cutorder/cuts.h"

#include <span>

#include "common/records.h"

std::string cuts_file(const Installation& installation) { return installation.data_file("alakopa.dat"); }

bool Cut::has_entry(const Entry& entry) const {
  return profile_code() == entry.profile_code &&
         profile_description() == entry.profile_description &&
         paint_code() == entry.paint_code && paint_description() == entry.paint_description;
}

Entry Cut::entry() const {
  return Entry{profile_code(), profile_description(), paint_code(), paint_description()};
}

void read_cut(int channel, Cut& cut) {
  for (std::string& field : cut.fields) read_field(channel, field);
}

namespace {
constexpr std::size_t kFiveLineSizes[] = {7, 7, 7, 7, 5};
}  // namespace

void write_cut(int channel, const Cut& cut) {
  std::span<const std::string> rest(cut.fields);
  for (std::size_t size : kFiveLineSizes) {
    write_record(channel, rest.first(size));
    rest = rest.subspan(size);
  }
}

bool CutInPlace::has_entry(const Entry& entry) const {
  return field(11) == entry.profile_code && field(28) == entry.profile_description &&
         field(13) == entry.paint_code && field(14) == entry.paint_description;
}

bool peek_cut(int channel, CutInPlace& cut) { return peek_plain_fields(channel, cut.fields, cut.seen); }

void skip_cut(int channel, const CutInPlace& cut) { skip_plain_fields(channel, cut.seen); }

void write_cut(int channel, const CutInPlace& cut) {
  write_plain_fields(channel, cut.fields, cut.seen, kFiveLineSizes);
}

void write_field(int channel, std::string_view text) { write_record(channel, {text}); }

void read_entry(int channel, Entry& entry) {
  read_field(channel, entry.profile_code);
  read_field(channel, entry.profile_description);
  read_field(channel, entry.paint_code);
  read_field(channel, entry.paint_description);
}

void read_profile_line(int channel, ProfileLine& line) {
  read_entry(channel, line.entry);
  read_field(channel, line.marked_flag);
}

ProfileLine entry_at_position(const Installation& installation, std::int64_t position) {
  ProfileLine line;
  open_file(installation.temporary_file(temp_name::kProfileList), channel::kProfileList,
            FileMode::reading);
  for (std::int64_t step = 1; step <= position; ++step) read_profile_line(channel::kProfileList, line);
  close_file(channel::kProfileList);
  return line;
}

std::string first_group_key(const Installation& installation, ProgressCounter* counter) {
  Cut cut;
  open_file(cuts_file(installation), channel::kCutsFile, FileMode::reading);
  if (counter != nullptr) counter->raise();
  read_cut(channel::kCutsFile, cut);
  close_file(channel::kCutsFile);
  return cut.group_key();
}

void replace_cuts_file(const Installation& installation, std::string_view temporary_name) {
  // Deleting the old file before the rename would leave a moment with no cuts file at
  // all; one rename over it leaves the old file or the new one, never neither.
  replace_file(installation.temporary_file(temporary_name), cuts_file(installation));
}
