#pragma once
// A set of distinct entries with their marked flags, in bounded memory: the part of the
// entry index that looks entries up one at a time (see entry_index.h).
//
// A table of 64-bit slots, open addressing with linear probing at a load of at most 0.7,
// holds for each entry 24 bits of its 64-bit fingerprint and where its record stands in
// the entry log; the log holds the fingerprint, the four texts and the flag. A lookup
// probes the slots and compares a record's texts only where the 24 bits agree: once for
// an entry that is there, about once in ten million probes for one that is not. The
// table doubles as the entries grow, rebuilt from the log, which keeps every fingerprint.
//
// Up to the resident bounds the table and the log are ordinary memory and nothing touches
// the disk. Beyond them each goes to a nameless scratch file: the log appended 64 KB at a
// time, the table through a fixed number of pages of 512 bytes; a table that doubles
// there is rebuilt range by range (see rebuild_by_ranges). A lookup there costs a read
// and about one write of a table page, and a read of the record for a known entry: the
// entry index avoids that way for the bulk of its work, and leaves it to the rare lookups
// and to parts whose fingerprints cannot be told apart.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "cutorder/entry_log.h"
#include "cutorder/slot_table.h"

/// How much of a set stays in ordinary memory.
struct EntrySetLimits {
  std::size_t resident_table_bytes;
  std::size_t resident_log_bytes;
  std::size_t paged_table_pages;  // of 512 bytes
};

class EntrySet {
 public:
  /// `scratch_folder`: the host folder for the scratch files, made only when needed.
  /// `expected_entries`: as many as the table is made for at once, within its memory.
  EntrySet(const std::string& scratch_folder, EntrySetLimits limits, std::uint64_t expected_entries = 0);

  /// Empty again, for about `expected_entries`, with the memory it has; only while not
  /// spilled().
  void clear(std::uint64_t expected_entries);

  /// Adds the entry unless it is known, and raises its flag when `marked`. True when new.
  bool add(std::uint64_t fingerprint, const EntryTexts& entry, bool marked);
  /// As add, but only while the set stays in ordinary memory (the log may go on in its
  /// file when `log_may_spill`): nothing when the entry is new and would take the table,
  /// or the log, to its scratch file (the set is unchanged).
  std::optional<bool> add_in_memory(std::uint64_t fingerprint, const EntryTexts& entry, bool marked,
                                    bool log_may_spill = false);
  /// Raises the flag of a known entry whose record is in memory when `marked` (no lookup
  /// reads the log's file); false (and nothing changed) when there is no such entry.
  bool mark_if_known_in_memory(std::uint64_t fingerprint, const EntryTexts& entry, bool marked);
  /// Raises the flag of the entry whose record starts at `position`.
  void mark_at(EntryLog::Position position);
  /// Appends an entry that the caller knows to be new, after every other. The table is
  /// not kept up to date by these: it is rebuilt from the log when a lookup next needs it,
  /// once, instead of a probe for each.
  void append_new(std::uint64_t fingerprint, const EntryTexts& entry, bool marked);
  /// The table's memory goes back; it is rebuilt from the log when a lookup needs it.
  void release_table();
  /// A smaller table of the entries in memory alone, enough for mark_if_known_in_memory;
  /// any other lookup rebuilds the whole table first.
  void index_memory_only();

  /// Whether the entry is known and marked.
  bool marked(std::uint64_t fingerprint, const EntryTexts& entry);
  /// For entries asked for in the order they were added (the entry file read back):
  /// each is first looked for right after the last one found, which walks the log from
  /// start to end instead of the table at random. The flag when the entry is that next
  /// one (nothing else); and the flag from the table, after which the walk goes on from
  /// the entry found.
  std::optional<bool> marked_if_next(const EntryTexts& entry);
  bool marked_out_of_order(std::uint64_t fingerprint, const EntryTexts& entry);

  /// Calls `visit(fingerprint, texts, marked)` for every entry in the order it was added;
  /// the texts hold until `visit` returns.
  template <typename Visit>
  void for_each(Visit&& visit);

  /// Calls `visit(position, fingerprint, texts, marked)` for every entry from `from`
  /// (where a record starts) to `until` or the end, in the order it was added.
  template <typename Visit>
  void for_each_from(EntryLog::Position from, Visit&& visit, EntryLog::Position until = ~EntryLog::Position{0});
  /// Where the records that are not in memory start (the end when all are).
  EntryLog::Position memory_end() const { return log_.memory_end(); }
  EntryLog::Position log_end() const { return log_.end(); }

  std::uint64_t size() const { return size_; }
  /// Whether any part has gone to a scratch file (for tests).
  bool spilled() const { return log_.spilled() || slots_.paged(); }
  /// How many lookups have read a record from the log's file.
  std::uint64_t log_file_reads() const { return log_.file_reads(); }

 private:
  struct Found {
    std::size_t slot;
    std::optional<bool> marked;  // nothing when the slot is empty
    EntryLog::Position position;
  };
  // Records from `below` on are passed over.
  Found find(std::uint64_t fingerprint, const EntryTexts& entry, EntryLog::Position below = ~EntryLog::Position{0});
  bool add_found(Found found, std::uint64_t fingerprint, const EntryTexts& entry, bool marked);
  bool table_full_after_one_more() const { return (size_ + 1) * 10 > slots_.count() * 7; }
  void grow();
  void rebuild_table(std::size_t count);
  std::size_t slots_for(std::uint64_t entries) const;
  std::size_t first_slots(std::uint64_t expected_entries) const;
  void rebuild_by_ranges();
  void fill_table(EntryLog::Position until);

  std::string scratch_folder_;
  EntrySetLimits limits_;
  EntryLog log_;
  SlotTable slots_;
  EntryLog::Position next_in_order_ = 0;
  std::uint64_t size_ = 0;
  bool table_behind_ = false;       // entries appended since the table was last filled
  bool table_memory_only_ = false;  // the table holds the entries in memory alone
};

template <typename Visit>
void EntrySet::for_each_from(EntryLog::Position from, Visit&& visit, EntryLog::Position until) {
  std::string storage;
  const EntryLog::Position last = std::min(log_.end(), until);
  for (EntryLog::Position at = from; at < last; at = log_.after(at)) {
    const EntryLog::Stored stored = log_.read(at, storage);
    visit(at, stored.fingerprint, stored.texts, stored.marked);
  }
}

template <typename Visit>
void EntrySet::for_each(Visit&& visit) {
  for_each_from(0, [&](EntryLog::Position, std::uint64_t fingerprint, const EntryTexts& texts, bool marked) {
    visit(fingerprint, texts, marked);
  });
}
