#pragma once
// A nameless file of the process's own, for data that would not fit in the memory that
// a job may take: it never shows in any folder (O_TMPFILE, or a name removed at once
// where the file system has no O_TMPFILE), so no file that the suite reads changes, and
// it goes with its descriptor, however the process ends.

#include <cstddef>
#include <cstdint>
#include <string>

class ScratchFile {
 public:
  /// A new empty file in host folder `folder`. Fails as a file that cannot be created.
  explicit ScratchFile(const std::string& folder);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  /// Exactly `size` bytes at `offset`, or the failure ("Disk full" for a full disk).
  void write_at(const void* bytes, std::size_t size, std::uint64_t offset);
  /// Exactly `size` bytes from `offset`; the file must hold them.
  void read_at(void* bytes, std::size_t size, std::uint64_t offset) const;
  /// Makes the file `size` bytes of zeros (holes: no block is written for them).
  void resize_to_zeros(std::uint64_t size);

 private:
  int fd_ = -1;
};
