#include "cutorder/prepare.h"

#include <array>
#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/console.h"
#include "common/program_start.h"
#include "common/record_view.h"
#include "common/records.h"
#include "cutorder/mark_value.h"
#include "cutorder/progress.h"
#include "cutorder/texts.h"

namespace {

constexpr std::chrono::milliseconds kEmptyFileWait{3000};

// The four texts of an entry in entry order, wherever they stand: in an Entry, or in a
// view of a line of the group cuts file.
using EntryTexts = std::array<std::string_view, 4>;

EntryTexts texts_of(const Entry& entry) {
  return {entry.profile_code, entry.profile_description, entry.paint_code, entry.paint_description};
}

// The distinct entries of the working group with their marked flags. The entry file
// and the profile list are still written and read back in full; only the lookups go
// here instead of re-reading the temporary files for every line, so the work grows
// with the number of cuts and not with cuts times entries.
class EntryIndex {
 public:
  // Adds the entry unless it is known, and raises its flag when `marked`. True when new.
  bool add(const EntryTexts& entry, bool marked) {
    auto [place, added] = marked_.try_emplace(key_of(entry), marked);
    if (marked) place->second = true;
    return added;
  }
  bool marked(const EntryTexts& entry) {
    const auto place = marked_.find(key_of(entry));
    return place != marked_.end() && place->second;
  }

 private:
  // The four texts, each behind its length in a fixed number of bytes, so that no two
  // entries share a key.
  const std::string& key_of(const EntryTexts& entry) {
    key_.clear();
    for (std::string_view text : entry) {
      const std::size_t size = text.size();
      key_.append(reinterpret_cast<const char*>(&size), sizeof size);
      key_ += text;
    }
    return key_;
  }

  std::unordered_map<std::string, bool> marked_;
  std::string key_;  // reused: no allocation per lookup once it has grown
};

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

// Every cut of the working group as one line of proter04.tmp: entry and mark value.
void write_group_cuts(const Installation& installation, const std::string& key,
                      ProgressCounter& progress) {
  Cut cut;
  open_file(cuts_file(installation), channel::kCutsFile, FileMode::reading);
  open_file(installation.temporary_file(temp_name::kGroupCuts), channel::kGroupCuts,
            FileMode::writing, FileUse::work_file);
  while (!at_end(channel::kCutsFile)) {
    progress.raise();
    read_cut(channel::kCutsFile, cut);
    if (cut.group_key() != key) continue;
    write_record(channel::kGroupCuts, {cut.profile_code(), cut.profile_description(),
                                       cut.paint_code(), cut.paint_description(),
                                       cut.mark_value()});
  }
  close_file(channel::kGroupCuts);
  close_file(channel::kCutsFile);
}

// The distinct entries of proter04.tmp, in order of first occurrence, into proter05.tmp.
void write_entries(const Installation& installation, EntryIndex& index,
                   ProgressCounter& progress) {
  GroupCutLine line;
  open_file(installation.temporary_file(temp_name::kGroupCuts), channel::kGroupCuts,
            FileMode::reading);
  open_file(installation.temporary_file(temp_name::kEntries), channel::kEntries,
            FileMode::writing, FileUse::work_file);
  // The working group holds at least the first cut, so the first line is always there.
  read_fields(channel::kGroupCuts, line.fields);
  index.add(line.entry(), marks_entry(line.mark_value()));
  write_entry(channel::kEntries, line.entry());
  while (!at_end(channel::kGroupCuts)) {
    progress.raise();
    read_fields(channel::kGroupCuts, line.fields);
    if (index.add(line.entry(), marks_entry(line.mark_value()))) write_entry(channel::kEntries, line.entry());
  }
  close_file(channel::kEntries);
  close_file(channel::kGroupCuts);
}

// proter05.tmp read back line by line, each entry with its marked flag, into proter06.tmp.
void write_profile_list(const Installation& installation, EntryIndex& index,
                        ProgressCounter& progress) {
  Entry entry;
  open_file(installation.temporary_file(temp_name::kEntries), channel::kEntries,
            FileMode::reading);
  open_file(installation.temporary_file(temp_name::kProfileList), channel::kProfileList,
            FileMode::writing, FileUse::work_file);
  while (!at_end(channel::kEntries)) {
    progress.raise();
    read_entry(channel::kEntries, entry);
    const std::string_view flag = index.marked(texts_of(entry)) ? "1" : "0";
    write_record(channel::kProfileList, {entry.profile_code, entry.profile_description,
                                         entry.paint_code, entry.paint_description, flag});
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

  EntryIndex index;
  write_group_cuts(installation, key, progress);
  write_entries(installation, index, progress);
  write_profile_list(installation, index, progress);

  clear_progress();
}
