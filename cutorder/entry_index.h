#pragma once
// The distinct entries of the working group with their marked flags, for preparation:
// which lines bring a new entry, in order of first occurrence, and whether an entry is
// marked, without reading the temporary files again for every line.
//
// Memory stays bounded whatever the number of entries, and no line costs a random read
// or write of the disk. While the entries fit (a table of 1 MB for some 90,000 entries,
// a log of 1 MB for some 9,000 entries of ordinary texts) they are an entry set
// (entry_set.h) and add() tells at once whether a line's entry is new. The set's log may
// go on into its scratch file while the lines are nearly all new entries, which need no
// read of it; a repeat of an entry there reads its record.
//
// From the first entry that the table cannot take, or once lookups have read the log's
// file kLogFileReadsAllowed times, the set takes no more entries: a later line of one of
// its entries in memory only raises the flag, and every other line goes on to the
// partitions (entry_partitions.h), the set's entries in its file with them (numbered by
// where their records stand, before every later line), so that no later line reads the
// file. The partitions sort the lines out by fingerprint in parts small enough for memory
// once the last line is in. Their new entries come out of finish() in order of first
// occurrence, after all that add() reported (each of them first came later), and are
// appended to the set's log, so that the profile list walks one log from its start in
// the order of the entry file. A lookup that the walk does not answer (the entry file
// read back other texts than were written) goes to the set's table, rebuilt then from
// the log once.
//
// Past memory the work is in order through buffers: every later line is written once to
// a part (about 32 bytes and its texts) and read twice, each distinct entry once more
// to the log. Measured on 1,000,000 cuts of 500,000 entries: 0.72 s and 6.6 MB, where
// the table paged per lookup took 2.5 s and the same set without bounds 0.76 s and 60 MB;
// 100,000 cuts of 90,000 entries, all new, stay with the set and its log file: 0.07 s.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cutorder/entry_fingerprint.h"
#include "cutorder/entry_partitions.h"
#include "cutorder/entry_set.h"

/// How much of the index stays in ordinary memory; tests make these small so that every
/// way of the index is walked with a few entries.
struct EntryIndexLimits {
  std::size_t resident_table_bytes = 1 << 20;
  std::size_t resident_log_bytes = 1 << 20;
  std::size_t paged_table_pages = 4096;  // of 512 bytes
  /// The bits of the fingerprint that count: fewer make fingerprints collide.
  std::uint64_t fingerprint_mask = ~std::uint64_t{0};
  /// Past memory: the largest part deduplicated at once (its distinct entries must fit
  /// in the resident log), the most parts of a split, and the buffer of each part.
  std::size_t part_bytes = 768 << 10;
  std::size_t parts = 64;
  std::size_t part_buffer_bytes = 16 << 10;
};

class EntryIndex {
 public:
  /// `scratch_folder`: the host folder for the scratch files, made only when needed.
  explicit EntryIndex(const std::string& scratch_folder, EntryIndexLimits limits = {});

  /// One line's entry, after all earlier lines'; its flag is raised when `marked`. True
  /// when the entry is new and the index can tell so at once: the caller may write it
  /// out now. Every other new entry comes out of finish().
  bool add(const EntryTexts& entry, bool marked);
  /// After the last add, before any question: calls `visit(texts)` for each new entry
  /// that add() did not report, in order of first occurrence (after all that it did).
  /// The texts hold until `visit` returns.
  template <typename Visit>
  void finish(Visit&& visit);

  /// Whether the entry is known and marked (while not deferring()).
  bool marked(const EntryTexts& entry) { return entries_.marked(fingerprint_of(entry), entry); }
  /// The same, for entries asked for in the order of first occurrence (the entry file
  /// read back): a walk through the log, the table only for what the walk does not find.
  bool marked_in_order(const EntryTexts& entry) {
    if (const auto marked = entries_.marked_if_next(entry)) return *marked;
    return entries_.marked_out_of_order(fingerprint_of(entry), entry);
  }

  std::uint64_t size() const { return entries_.size(); }
  /// Whether some new entries wait for finish(); until then only add() may be called.
  bool deferring() const { return rest_ != nullptr; }
  /// Whether any part has gone beyond the set in ordinary memory (for tests).
  bool spilled() const { return partitioned_ || entries_.spilled(); }

 private:
  std::uint64_t fingerprint_of(const EntryTexts& entry) const { return entry_fingerprint(entry) & fingerprint_mask_; }
  void start_partitions();
  bool maybe_in_memory(std::uint64_t fingerprint) const;

  std::string scratch_folder_;
  EntryIndexLimits limits_;
  std::uint64_t fingerprint_mask_;
  EntrySet entries_;
  std::unique_ptr<EntryPartitions> rest_;  // from the first entry that did not fit
  // Once the set is full, a bit for the fingerprints of its entries in memory: most later
  // lines are of other entries, which then need no probe of its table.
  std::vector<std::uint64_t> set_filter_;
  EntryLog::Position in_file_from_ = 0;  // the set's entries from here on went to the partitions too
  std::uint64_t first_new_line_ = 0;     // the partitions' first line that is not the set's
  bool partitioned_ = false;
};

template <typename Visit>
void EntryIndex::finish(Visit&& visit) {
  if (!rest_) return;
  // No lookups until the end: their memory goes to the parts instead.
  entries_.release_table();
  std::vector<std::uint64_t>().swap(set_filter_);
  rest_->resolve([&](std::uint64_t line, std::uint64_t fingerprint, const EntryTexts& texts, bool marked) {
    if (line < first_new_line_) {
      // One of the set's own, reported by add() already: a later line may have marked it.
      if (marked) entries_.mark_at(line * 8);
      return;
    }
    entries_.append_new(fingerprint, texts, marked);
    visit(texts);
  });
  rest_.reset();
}
