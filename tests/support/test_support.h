#pragma once
// Helpers shared by the unit tests: a throw-away folder that is the current folder for
// the length of a test, and small file helpers.

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

/// Makes a fresh folder under the system's temporary folder, changes into it, and on
/// destruction changes back and removes it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

/// A test fixture that runs each test in its own ScratchFolder.
class InScratchFolder : public ::testing::Test {
 protected:
  ScratchFolder scratch_;
};

void write_bytes(const std::filesystem::path& file, std::string_view bytes);
std::string read_bytes(const std::filesystem::path& file);

/// Runs `body` and returns the message of the BasicError it throws, or "" when none.
template <typename Body>
std::string error_of(Body&& body);

#include "common/host/error.h"
template <typename Body>
std::string error_of(Body&& body) {
  try {
    body();
  } catch (const BasicError& e) {
    return std::string(e.message());
  }
  return "";
}
