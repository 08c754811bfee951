#pragma once
// Work files that must not outlive the operation that made them (the built-in copy's
// hidden copy beside its target). A destructor removes such a file on every way out of
// the operation that unwinds; the ways out of the process that do not unwind call
// remove_temporary_files: exit() through atexit, a termination signal where the console
// acts on it.

#include <string>

class TemporaryFile {
 public:
  /// Takes charge of the file `path`, which the caller has just created.
  explicit TemporaryFile(std::string path);
  /// Removes the file, unless keep() was called.
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  /// The file has become a real one (renamed into place): it stays.
  void keep();

 private:
  std::string path_;
};

/// Removes every file of a TemporaryFile still alive. Not for a signal handler.
void remove_temporary_files();
