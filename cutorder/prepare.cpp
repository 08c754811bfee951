#include "cutorder/prepare.h"

#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/console/console.h"
#include "common/console/program_start.h"
#include "common/host/dospath.h"
#include "common/host/interruption.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "common/records/record_reading_in_pieces.h"
#include "common/records/record_view.h"
#include "cutorder/entries_alongside.h"
#include "cutorder/entry_index.h"
#include "cutorder/mark_value.h"
#include "cutorder/progress.h"
#include "cutorder/texts.h"

namespace {

constexpr std::chrono::milliseconds kEmptyFileWait{3000};

EntryTexts texts_of(const Entry& entry) {
  return {entry.profile_code, entry.profile_description, entry.paint_code, entry.paint_description};
}

// A line of the group cuts file as the record layer hands it over: the entry and the
// mark value, whose texts hold until the next operation on the file.
struct GroupCutLine {
  FieldsView fields{5};

  EntryTexts entry() const { return {fields[0], fields[1], fields[2], fields[3]}; }
  std::string_view mark_value() const { return fields[4]; }
};

void write_entry(int channel, const EntryTexts& entry) {
  write_record(channel, std::span<const std::string_view>(entry));
}

[[noreturn]] void hand_back_empty_cuts_file(const Installation& installation) {
  close_file(channel::kCutsFile);
  show_message(screen_texts().cuts_file_empty);
  pause(kEmptyFileWait);
  run_program(installation.program("tirva.exe"));
}

// The line of proter04.tmp of a cut of the working group: entry and mark value.
constexpr int kGroupCutFields[] = {cut_field::kProfileCode, cut_field::kProfileDescription, cut_field::kPaintCode,
                                   cut_field::kPaintDescription, cut_field::kMarkValue};

// The cuts pass on helper threads (common/records/record_reading_in_pieces.h): each cut
// read there, and its line made there as write_record makes it of plain fields' texts;
// the count and the entries' helper are told after each piece.
class GroupCutLines : public RecordsInPieces {
 public:
  GroupCutLines(std::string_view key, ProgressCounter& progress, EntriesAlongside& alongside)
      : key_(key), progress_(progress), alongside_(alongside) {}

  MadeRecord make(const FieldsView& cut, char* out) const override {
    if (cut_text(cut, cut_field::kGroupKey) != key_) return {};
    char* at = out;
    for (int number : kGroupCutFields) {
      if (at != out) *at++ = ',';
      at = put_plain_text(at, cut_text(cut, number));
    }
    *at++ = '\r';
    *at++ = '\n';
    return {0, static_cast<std::uint32_t>(at - out)};
  }

  void piece_written(std::span<const MadeRecord> cuts) override {
    for (std::size_t i = 0; i < cuts.size(); ++i) progress_.raise();
    alongside_.line_written(true);
  }

 private:
  const std::string_view key_;
  ProgressCounter& progress_;
  EntriesAlongside& alongside_;
};

// Every cut of the working group as one line of proter04.tmp. A helper reads the lines
// as they reach the host (entries_alongside.h). The cuts go in pieces on helpers as far as
// they can, then through the reader.
void write_group_cuts(const Installation& installation, const std::string& key, ProgressCounter& progress,
                      std::optional<EntriesAlongside>& alongside) {
  Cut cut;
  open_file(cuts_file(installation), channel::kCutsFile, FileMode::reading);
  open_file(installation.temporary_file(temp_name::kGroupCuts), channel::kGroupCuts, FileMode::writing,
            FileUse::work_file);
  alongside.emplace(channel::kGroupCuts);
  GroupCutLines lines(key, progress, *alongside);
  // The entries' helper keeps a processor busy beside the program's thread.
  const int to[] = {channel::kGroupCuts};
  read_records_in_pieces(channel::kCutsFile, to, kCutFields, lines, {.own_threads = 2});
  while (!at_end(channel::kCutsFile)) {
    progress.raise();
    read_cut(channel::kCutsFile, cut);
    if (cut.group_key() != key) continue;
    write_record(channel::kGroupCuts, {cut.profile_code(), cut.profile_description(), cut.paint_code(),
                                       cut.paint_description(), cut.mark_value()});
    alongside->line_written(cut.fields.written_plain());
  }
  const std::uint64_t size = bytes_written(channel::kGroupCuts);
  close_file(channel::kGroupCuts);
  alongside->file_closed(size);
  close_file(channel::kCutsFile);
}

// The entries that the helper found, as the pass below would find them reading the file:
// each distinct entry once, in order of first occurrence with its flag, is what the
// index keeps of every line. False, with nothing done, where the helper gave up.
bool write_entries_found_alongside(const Installation& installation, EntryIndex& index, ProgressCounter& progress,
                                   EntriesAlongside& alongside) {
  // The pass below counts every line after the first; so does the wait.
  std::int64_t counted = 0;
  const auto count_up_to = [&](std::int64_t lines) {
    for (; counted < lines - 1; ++counted) progress.raise();
  };
  const auto* entries = alongside.entries([&](std::int64_t lines) {
    count_up_to(lines);
    interruption_point();
  });
  if (entries == nullptr || alongside.lines() == 0) return false;
  count_up_to(alongside.lines());
  open_file(installation.temporary_file(temp_name::kEntries), channel::kEntries, FileMode::writing, FileUse::work_file);
  for (const EntriesAlongside::Entry& entry : *entries) {
    if (index.add(entry.texts, entry.marked)) write_entry(channel::kEntries, entry.texts);
  }
  index.finish([](const EntryTexts& entry) { write_entry(channel::kEntries, entry); });
  close_file(channel::kEntries);
  return true;
}

// The distinct entries of proter04.tmp, in order of first occurrence, into proter05.tmp.
void write_entries(const Installation& installation, EntryIndex& index, ProgressCounter& progress) {
  GroupCutLine line;
  open_file(installation.temporary_file(temp_name::kGroupCuts), channel::kGroupCuts, FileMode::reading);
  open_file(installation.temporary_file(temp_name::kEntries), channel::kEntries, FileMode::writing, FileUse::work_file);
  // The working group holds at least the first cut, so the first line is always there.
  read_fields(channel::kGroupCuts, line.fields);
  if (index.add(line.entry(), marks_entry(line.mark_value()))) write_entry(channel::kEntries, line.entry());
  while (!at_end(channel::kGroupCuts)) {
    progress.raise();
    read_fields(channel::kGroupCuts, line.fields);
    if (index.add(line.entry(), marks_entry(line.mark_value()))) write_entry(channel::kEntries, line.entry());
  }
  // The entries that the index could not tell new at once (those beyond its memory)
  // follow in their order.
  index.finish([](const EntryTexts& entry) { write_entry(channel::kEntries, entry); });
  close_file(channel::kEntries);
  close_file(channel::kGroupCuts);
}

// proter05.tmp read back line by line, each entry with its marked flag, into proter06.tmp.
void write_profile_list(const Installation& installation, EntryIndex& index, ProgressCounter& progress) {
  Entry entry;
  open_file(installation.temporary_file(temp_name::kEntries), channel::kEntries, FileMode::reading);
  open_file(installation.temporary_file(temp_name::kProfileList), channel::kProfileList, FileMode::writing,
            FileUse::work_file);
  while (!at_end(channel::kEntries)) {
    progress.raise();
    read_entry(channel::kEntries, entry);
    const std::string_view flag = index.marked_in_order(texts_of(entry)) ? "1" : "0";
    write_record(channel::kProfileList,
                 {entry.profile_code, entry.profile_description, entry.paint_code, entry.paint_description, flag});
  }
  close_file(channel::kProfileList);
  close_file(channel::kEntries);
}

}  // namespace

void prepare_cut_list(const Installation& installation) {
  show_work_screen(screen_texts().preparing);

  open_file(cuts_file(installation), channel::kCutsFile, FileMode::reading);
  if (at_end(channel::kCutsFile)) hand_back_empty_cuts_file(installation);

  ProgressCounter progress;
  std::string key;
  {
    Cut first;
    progress.raise();
    read_cut(channel::kCutsFile, first);
    key = first.group_key();
    close_file(channel::kCutsFile);
  }

  // Its scratch files, if the entries outgrow memory, go beside the work files.
  EntryIndex index(split_name(installation.temporary_file(temp_name::kEntries)).folder);
  std::optional<EntriesAlongside> alongside;
  write_group_cuts(installation, key, progress, alongside);
  const bool found_alongside = write_entries_found_alongside(installation, index, progress, *alongside);
  // The helper's table goes before the index grows in its place.
  alongside.reset();
  if (!found_alongside) write_entries(installation, index, progress);
  write_profile_list(installation, index, progress);

  clear_progress();
}
