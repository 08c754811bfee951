#pragma once
// The texts of the distinct entries, one record each in the order they were added, so
// that a lookup can tell an entry from another of the same fingerprint. The records
// stay in memory up to a bound; the later ones go to a scratch file, appended through
// a small buffer and read back through a small window, so memory stays bounded whatever
// the number and the length of the entries.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cutorder/scratch_file.h"

/// The four texts of an entry in entry order: profile code, profile description,
/// paint code, paint description.
using EntryTexts = std::array<std::string_view, 4>;

class EntryLog {
 public:
  /// Where a record starts: a multiple of 8 (so that a slot can keep it in fewer bits).
  using Position = std::uint64_t;

  /// `scratch_folder`: the host folder for the scratch file, made only when the records
  /// outgrow `resident_bytes`.
  EntryLog(std::string scratch_folder, std::size_t resident_bytes);

  Position append(std::uint64_t fingerprint, const EntryTexts& texts, bool marked);
  /// No record any more, the memory kept for the next ones; only while not spilled.
  void clear() { memory_.clear(); }
  /// Whether a record of `texts` appended now would stay in ordinary memory.
  bool fits_in_memory(const EntryTexts& texts) const;
  /// The record's marked flag when it holds exactly `texts`, else nothing.
  std::optional<bool> match(Position at, std::uint64_t fingerprint, const EntryTexts& texts);
  /// The same without a fingerprint to compare first, for a record expected to match.
  std::optional<bool> match_texts(Position at, const EntryTexts& texts);
  void mark(Position at);
  /// Where the record after the one at `at` starts; end() after the last.
  Position after(Position at);
  Position end() const;
  /// Where the records in the file start: the end while there is no file.
  Position memory_end() const { return memory_.size(); }

  /// A record as stored: its texts stay valid until the next call on the log, or as long
  /// as `storage` when they had to be copied there.
  struct Stored {
    std::uint64_t fingerprint;
    EntryTexts texts;
    bool marked;
  };
  Stored read(Position at, std::string& storage);

  /// Calls `visit(position, fingerprint)` for every record before `until`, in the order
  /// they were added.
  template <typename Visit>
  void for_each(Visit&& visit, Position until = ~Position{0});

  bool spilled() const { return file_ != nullptr; }
  /// How many times match looked at a record in the file.
  std::uint64_t file_reads() const { return file_reads_; }

 private:
  struct Header {
    std::uint64_t fingerprint;
    std::uint64_t sizes[4];
    std::uint64_t marked;
  };

  static std::uint64_t record_size(const Header& header);
  static Header header_of(std::uint64_t fingerprint, const EntryTexts& texts, bool marked);
  // `size` bytes of one record from `at`, at most kWindowBytes; valid until the next call.
  const char* bytes_at(Position at, std::size_t size);
  Header header_at(Position at);
  bool text_equals(Position at, std::string_view text);
  std::optional<bool> match_after(Position at, const Header& header, const EntryTexts& texts);
  // Records before the file's start stay in memory_; the file holds the later ones.
  bool in_memory(Position at) const { return !spilled() || at < memory_.size(); }
  void spill();
  void flush_buffer();

  std::string scratch_folder_;
  std::size_t resident_bytes_;
  std::vector<char> memory_;  // every record while there is no file
  std::unique_ptr<ScratchFile> file_;
  std::uint64_t file_size_ = 0;  // bytes in the file; later records are in buffer_
  std::vector<char> buffer_;
  std::vector<char> window_;
  std::uint64_t window_start_ = 0;
  std::uint64_t file_reads_ = 0;
};

template <typename Visit>
void EntryLog::for_each(Visit&& visit, Position until) {
  const Position last = std::min(end(), until);
  for (Position at = 0; at < last;) {
    const Header header = header_at(at);
    visit(at, header.fingerprint);
    at += record_size(header);
  }
}
