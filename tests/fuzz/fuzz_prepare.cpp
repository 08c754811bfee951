// The whole list preparation on an arbitrary cuts file, on the memory console. It must
// end in one of three ways, each checked against a model built with the record reader:
//   - a profile list: the distinct entries of the working group in order of first
//     appearance, each with its marked flag, and the side panel's rows 22-23 cleared;
//   - an empty cuts file: a start of root + "tirva.exe", with the profile list of the
//     earlier run left as it was;
//   - a BasicError with a message of the system's table (a cut cut short gives
//     "Input past end of file").
// Anything else, a crash included, is a finding.

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/console/console.h"
#include "common/host/error.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "cutorder/cuts.h"
#include "cutorder/mark_value.h"
#include "cutorder/prepare.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/console_testing.h"
#include "tests/support/record_testing.h"

namespace {

constexpr std::string_view kRoot = "C:\\ROOT\\";
constexpr std::string_view kEarlierList = "\"earlier\",\"run\",\"\",\"\",\"0\"\r\n";
constexpr int kModelChannel = 200;

struct Outcome {
  enum Kind { list, cutting_program, error } kind = list;
  std::string message;             // for error
  std::vector<std::string> lines;  // for list: each line's five fields joined by '|'
  bool operator==(const Outcome&) const = default;
};

std::string describe(const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::list: {
      std::string text = "list of " + std::to_string(outcome.lines.size()) + ":";
      for (const std::string& line : outcome.lines) text += " [" + line + "]";
      return text;
    }
    case Outcome::cutting_program: return "start of tirva.exe";
    case Outcome::error: return "error " + outcome.message;
  }
  return "?";
}

std::string joined(const Entry& entry, std::string_view flag) {
  return entry.profile_code + "|" + entry.profile_description + "|" + entry.paint_code + "|" + entry.paint_description +
         "|" + std::string(flag);
}

// What the preparation must give, worked out from the cuts file alone.
Outcome model(const Installation& installation) {
  Outcome outcome;
  struct Seen {
    Entry entry;
    bool marked;
  };
  std::vector<Seen> seen;
  try {
    open_file(cuts_file(installation), kModelChannel, FileMode::reading);
    if (at_end(kModelChannel)) {
      close_file(kModelChannel);
      outcome.kind = Outcome::cutting_program;
      return outcome;
    }
    std::optional<std::string> key;
    std::vector<std::string> fields(kCutFields);
    while (!at_end(kModelChannel)) {
      for (std::string& field : fields) read_field(kModelChannel, field);
      if (!key) key = fields[32];
      if (fields[32] != *key) continue;
      const Entry entry{fields[10], fields[27], fields[12], fields[13]};
      const bool marked = marks_entry(fields[29]);
      bool known = false;
      for (Seen& s : seen) {
        if (s.entry == entry) {
          s.marked = s.marked || marked;
          known = true;
          break;
        }
      }
      if (!known) seen.push_back({entry, marked});
    }
    close_file(kModelChannel);
  } catch (const BasicError& e) {
    close_file(kModelChannel);
    outcome.kind = Outcome::error;
    outcome.message = std::string(e.message());
    return outcome;
  }
  for (const Seen& s : seen) outcome.lines.push_back(joined(s.entry, s.marked ? "1" : "0"));
  return outcome;
}

std::vector<std::string> profile_list(const Installation& installation) {
  std::vector<std::string> lines;
  open_file(installation.temporary_file(temp_name::kProfileList), kModelChannel, FileMode::reading);
  ProfileLine line;
  while (!at_end(kModelChannel)) {
    read_profile_line(kModelChannel, line);
    lines.push_back(joined(line.entry, line.marked_flag));
  }
  close_file(kModelChannel);
  return lines;
}

std::string file_bytes(const char* path) {
  std::string bytes;
  if (FILE* f = std::fopen(path, "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

bool side_panel_cleared() {
  const ScreenBuffer& screen = memory_screen();
  for (int row : {22, 23})
    for (int column = 67; column <= 80; ++column)
      if (screen.char_at(row, column) != ' ') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& folder = enter_scratch_folder();
  setenv("DOS_DRIVE_C", folder.c_str(), 1);
  mkdir("ROOT", 0755);
  mkdir("ROOT/_dat", 0755);
  mkdir("ROOT/_tmp", 0755);
  put_file("ROOT/tirva.exe", "#!/bin/sh\n");
  chmod("ROOT/tirva.exe", 0755);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Installation installation = form_folders(std::string(kRoot));
  put_file("ROOT/_dat/alakopa.dat", std::string_view(reinterpret_cast<const char*>(data), size));
  put_file("ROOT/_tmp/proter06.tmp", kEarlierList);
  const Outcome expected = model(installation);

  use_memory_console(ScreenKind::text);
  Outcome got;
  try {
    prepare_cut_list(installation);
    got.lines = profile_list(installation);
    if (!side_panel_cleared()) property_broken("rows 22 and 23 of the side panel are not cleared");
  } catch (const ProgramStarted& started) {
    got.kind = Outcome::cutting_program;
    if (started.dos_path != std::string(kRoot) + "tirva.exe")
      property_broken("the empty cuts file started another program", started.dos_path);
    if (file_bytes("ROOT/_tmp/proter06.tmp") != kEarlierList)
      property_broken("the empty cuts file touched the earlier profile list");
  } catch (const BasicError& e) {
    got.kind = Outcome::error;
    got.message = std::string(e.message());
  } catch (const NoKeyQueued&) {
    property_broken("the preparation waited for a key");
  }
  close_file();  // what the fatal report does after an error

  if (got != expected)
    property_broken("the preparation and the model disagree",
                    "got " + describe(got) + "\n  expected " + describe(expected));
  if (got.kind == Outcome::list && got.lines.empty()) property_broken("a profile list without a line");
  return 0;
}
