#pragma once
// An installation in a scratch folder for the upgrade program's tests: drive C: maps to
// the folder c/ of the scratch folder, the root C:\SUITE\ lies on disk as c/suite/ (found
// without regard to case), and the scratch folder is the current folder, where path.dat
// and the program's own files lie. The console is the memory console of the graphics
// screen; COMSPEC is unset, so run_command uses the built-in interpreter.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/console/console.h"
#include "common/host/dospath.h"
#include "common/install/install.h"
#include "common/records/record_channels.h"
#include "common/text/cp737.h"
#include "tests/support/console_testing.h"
#include "tests/support/test_support.h"
#include "upgrade/command.h"

namespace fs = std::filesystem;

inline const std::string kRoot = "C:\\SUITE\\";

class UpgradeTest : public InScratchFolder {
 protected:
  void SetUp() override {
    use_memory_console(ScreenKind::graphics, "ELVOR038");
    saved_comspec_ = std::getenv("COMSPEC") ? std::getenv("COMSPEC") : "";
    had_comspec_ = std::getenv("COMSPEC") != nullptr;
    unsetenv("COMSPEC");
    setenv("DOS_DRIVE_C", (scratch_.path() / "c").c_str(), 1);
    fs::create_directories(root_folder() / "_tmp");
    fs::create_directories(root_folder() / "_dat");
  }
  void TearDown() override {
    close_all_channels_quietly();
    unsetenv("DOS_DRIVE_C");
    if (had_comspec_) setenv("COMSPEC", saved_comspec_.c_str(), 1);
  }

 public:
  fs::path root_folder() const { return scratch_.path() / "c" / "suite"; }
  fs::path temporary() const { return root_folder() / "_tmp"; }
  fs::path data() const { return root_folder() / "_dat"; }
  Installation installation() const { return form_folders(kRoot); }

 private:
  std::string saved_comspec_;
  bool had_comspec_ = false;
};

/// Each row of the memory screen, blanks at its end cut off.
inline std::vector<std::string> screen_rows() {
  const ScreenBuffer& screen = memory_screen();
  std::vector<std::string> rows;
  for (int row = 1; row <= screen.rows(); ++row) {
    std::string text;
    for (int column = 1; column <= screen.columns(); ++column) {
      text += static_cast<char>(screen.char_at(row, column));
    }
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

/// Whether a row of the screen holds `utf8_text` (given as UTF-8, shown in CP737).
inline bool screen_shows(std::string_view utf8_text) {
  const std::string wanted = to_cp737(utf8_text);
  for (const std::string& row : screen_rows()) {
    if (row.find(wanted) != std::string::npos) return true;
  }
  return false;
}

/// Takes the command lines instead of running them, each held to the length limit as
/// run_command holds it.
struct RecordingRunner {
  std::vector<std::string> lines;
  CommandRunner runner() {
    return [this](std::string_view line) {
      check_command_length(line);
      lines.emplace_back(line);
    };
  }
};
