#pragma once
// Bytes written one after the other and then read back from the start, through a buffer
// of a fixed size: the work files of an entry index that has outgrown memory, which are
// only ever written and read in order. A stream of its own that never fills its buffer
// stays in memory; a larger one goes to a nameless scratch file (scratch_file.h), made at
// the first full buffer, which reports a full disk as every work file does. Streams
// written one after another may share one file, each from where the last one ended, so
// that many small ones cost no file each.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cutorder/scratch_file.h"

/// A scratch file that streams fill one after another, and how far they have come.
struct SharedScratchFile {
  explicit SharedScratchFile(const std::string& folder) : file(folder) {}
  ScratchFile file;
  std::uint64_t end = 0;
};

class ScratchStream {
 public:
  /// A stream of its own; `folder`: the host folder for its scratch file, if one is needed.
  ScratchStream(std::string folder, std::size_t buffer_bytes);
  /// A stream in `shared` from its present end; no other stream may write to it until
  /// this one's end_writing.
  ScratchStream(std::shared_ptr<SharedScratchFile> shared, std::size_t buffer_bytes);

  /// Only while writing, before end_writing.
  void write(const void* bytes, std::size_t size);
  /// The last write: the rest goes to the file, and the buffer's memory goes back until
  /// the stream is read, then through a buffer of `read_buffer_bytes` (0: as written).
  void end_writing(std::size_t read_buffer_bytes = 0);
  /// The next `size` bytes, after end_writing. False, with nothing read, at the end of the
  /// stream; a stream that ends inside the bytes asked for is the host's fault.
  bool read(void* bytes, std::size_t size);
  /// Reads from now on through a buffer of `bytes` (a stream in memory keeps its own).
  void set_read_buffer(std::size_t bytes) { buffer_bytes_ = std::max<std::size_t>(bytes, 1); }
  /// Passes over the next `size` bytes, which the stream must hold.
  void skip(std::uint64_t size);
  /// From the start again, then through a buffer of `read_buffer_bytes` (0: as before).
  void rewind(std::size_t read_buffer_bytes = 0);

  std::uint64_t size() const { return file_size_ + (reading_ ? (file_ ? 0 : buffer_.size()) : filled_); }

 private:
  void flush();
  std::size_t refill();

  std::string folder_;
  std::size_t buffer_bytes_;
  std::shared_ptr<SharedScratchFile> file_;
  bool shared_ = false;
  std::uint64_t start_ = 0;      // where the stream's bytes begin in the file
  std::uint64_t file_size_ = 0;  // the stream's bytes in the file
  std::vector<char> buffer_;     // while writing: the bytes after the file's; while reading: the next ones
  std::size_t filled_ = 0;       // while writing: bytes of the buffer in use
  bool reading_ = false;
  std::uint64_t next_from_file_ = 0;  // while reading: where the buffer is refilled from
  std::size_t taken_ = 0;             // while reading: bytes of the buffer already read
};
