#include "cutorder/cuts.h"

#include <cstring>

#include "common/records/record_channels.h"
#include "common/records/record_file_operations.h"
#include "common/records/record_format.h"

std::string cuts_file(const Installation& installation) { return installation.data_file("alakopa.dat"); }

bool has_entry(const FieldsView& fields, const Entry& entry) {
  return cut_text(fields, cut_field::kProfileCode) == entry.profile_code &&
         cut_text(fields, cut_field::kProfileDescription) == entry.profile_description &&
         cut_text(fields, cut_field::kPaintCode) == entry.paint_code &&
         cut_text(fields, cut_field::kPaintDescription) == entry.paint_description;
}

void read_cut(int channel, Cut& cut) { read_fields(channel, cut.fields); }

namespace {
constexpr std::size_t kFiveLineSizes[] = {7, 7, 7, 7, 5};
}  // namespace

void write_cut(int channel, const Cut& cut) { write_fields(channel, cut.fields, kFiveLineSizes); }

std::size_t put_plain_cut(const FieldsView& fields, char* out) {
  // A cut that stands in five lines already is its bytes, as write_fields finds.
  if (fields.lines_are(kFiveLineSizes)) {
    const std::string_view bytes = fields.bytes();
    std::memcpy(out, bytes.data(), bytes.size());
    return bytes.size();
  }
  char* at = out;
  std::size_t field = 0;
  for (std::size_t line_size : kFiveLineSizes) {
    for (std::size_t i = 0; i < line_size; ++i, ++field) {
      if (i > 0) *at++ = ',';
      at = put_plain_text(at, fields[field]);
    }
    *at++ = '\r';
    *at++ = '\n';
  }
  return static_cast<std::size_t>(at - out);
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
  // The lines before it are passed over as views: only the last one's texts are kept.
  FieldsView fields(5);
  ProfileLine line;
  open_file(installation.temporary_file(temp_name::kProfileList), channel::kProfileList, FileMode::reading);
  for (std::int64_t step = 1; step <= position; ++step) read_fields(channel::kProfileList, fields);
  if (position >= 1) {
    line.entry = Entry{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), std::string(fields[3])};
    line.marked_flag = fields[4];
  }
  close_file(channel::kProfileList);
  return line;
}

std::string first_group_key(const Installation& installation, ProgressCounter* counter) {
  Cut cut;
  open_file(cuts_file(installation), channel::kCutsFile, FileMode::reading);
  if (counter != nullptr) counter->raise();
  read_cut(channel::kCutsFile, cut);
  std::string key(cut.group_key());  // the cut's texts hold only while the file is open
  close_file(channel::kCutsFile);
  return key;
}

void replace_cuts_file(const Installation& installation, std::string_view temporary_name) {
  // Deleting the old file before the rename would leave a moment with no cuts file at
  // all; one rename over it leaves the old file or the new one, never neither.
  replace_file(installation.temporary_file(temporary_name), cuts_file(installation));
}
