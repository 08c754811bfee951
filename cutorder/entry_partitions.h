#pragma once
// The entries that come after the entry index has outgrown memory, sorted out without a
// lookup on the disk for each: every line goes, with its number in the order of the
// lines, to one of a few parts chosen by its fingerprint, so that all lines of one entry
// meet in one part. Once the last line is in, each part whose distinct entries fit in
// memory is deduplicated there on its own; a larger one is split again by other bits of
// the fingerprint. What a part keeps of its deduplication is the number and the flag of
// each distinct entry's first line; the parts are then merged back by those numbers,
// each read once more in order for the texts of its first lines. Every part is a
// scratch stream (scratch_stream.h): written once in order and read in order.
//
// A part that no split can make smaller (all its fingerprints the same, or a split that
// left every line together) is deduplicated by an entry set (entry_set.h), which stays
// correct in bounded memory at any size, only slower there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cutorder/entry_set.h"
#include "cutorder/scratch_stream.h"

struct EntryPartitionLimits {
  std::size_t part_bytes;    // a part of at most this many bytes is deduplicated without a try
  std::size_t parts;         // the most parts of one split (a power of two)
  std::size_t buffer_bytes;  // of each part's stream
  EntrySetLimits set;        // of the set that deduplicates one part
};

class EntryPartitions {
 public:
  /// `folder`: the host folder for the scratch files. The lines that add() numbers start
  /// at `first_line`.
  EntryPartitions(std::string folder, EntryPartitionLimits limits, std::uint64_t first_line);

  /// One line, after all the lines added before it.
  void add(std::uint64_t fingerprint, const EntryTexts& entry, bool marked) {
    add_line(next_line_++, fingerprint, entry, marked);
  }
  /// A line numbered by the caller: below `first_line`, and before any add().
  void add_line(std::uint64_t line, std::uint64_t fingerprint, const EntryTexts& entry, bool marked);

  /// Called with the number of the first line and the texts of each distinct entry, in
  /// the order of those numbers, marked when any of its lines was; the texts hold until
  /// it returns.
  using Visit =
      std::function<void(std::uint64_t line, std::uint64_t fingerprint, const EntryTexts& texts, bool marked)>;
  /// After the last add; once.
  void resolve(const Visit& visit);

 private:
  // The lines of one part in their order, and what a split may make of them.
  struct Part {
    explicit Part(ScratchStream stream) : lines(std::move(stream)) {}
    ScratchStream lines;
    std::uint64_t count = 0;
    std::uint64_t first_fingerprint = 0;
    bool one_fingerprint = true;
  };
  std::vector<Part> new_parts(std::size_t count) const;
  static void add_to(Part& part, std::uint64_t line, std::uint64_t fingerprint, const EntryTexts& entry, bool marked);
  void resolve_part(Part& part, unsigned level);
  std::vector<Part> split(Part& part, unsigned level);
  bool deduplicate(Part& part, bool only_in_memory);

  // Distinct entries in the order of their first lines: a part's lines with the numbers
  // and flags of its first lines, or a stream of nothing but first lines (a merge's).
  struct Source {
    ScratchStream lines;
    std::optional<ScratchStream> firsts;
    std::uint64_t line = 0;  // of the next entry, once found
    bool marked = false;
    std::uint64_t fingerprint = 0;
    std::array<std::uint32_t, 4> sizes{};  // of its texts, when they are the next bytes of `lines`
  };
  static bool find_next(Source& source);
  static EntryTexts texts_of_next(Source& source, std::string& storage);
  void keep(Source source);
  using LineVisit = std::function<void(std::uint64_t line, std::uint64_t fingerprint, const EntryTexts&, bool marked)>;
  static void merge(std::vector<Source>& sources, const LineVisit& visit);

  std::string folder_;
  EntryPartitionLimits limits_;
  std::vector<Part> parts_;
  std::uint64_t next_line_ = 0;
  // What the parts done keep; the first lines' numbers of all, and the merges made on
  // the way, one file each.
  std::vector<Source> sources_;
  std::optional<EntrySet> set_;  // that deduplicates the parts
  std::shared_ptr<SharedScratchFile> firsts_file_;
  std::shared_ptr<SharedScratchFile> merged_file_;
};
