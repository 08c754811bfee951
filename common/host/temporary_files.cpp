#include "common/host/temporary_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The paths of the TemporaryFile objects alive now; the process has one thread.
// Never destroyed, so that it is still there for the atexit handler.
std::vector<std::string>& live_paths() {
  static auto* const paths = [] {
    // exit() skips the destructors of the operation under way.
    std::atexit(remove_temporary_files);
    return new std::vector<std::string>();
  }();
  return *paths;
}

void forget(const std::string& path) {
  auto& paths = live_paths();
  const auto found = std::find(paths.begin(), paths.end(), path);
  if (found != paths.end()) paths.erase(found);
}

}  // namespace

TemporaryFile::TemporaryFile(std::string path) : path_(std::move(path)) { live_paths().push_back(path_); }

TemporaryFile::~TemporaryFile() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  forget(path_);
}

void TemporaryFile::keep() {
  forget(path_);
  path_.clear();
}

void remove_temporary_files() {
  for (const std::string& path : live_paths()) ::unlink(path.c_str());
  live_paths().clear();
}
