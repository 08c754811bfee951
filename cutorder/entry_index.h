#pragma once
// The distinct entries of the working group with their marked flags, for preparation:
// whether an entry is new, and whether an entry is marked, without reading the
// temporary files again for every line.
//
// Memory stays bounded whatever the number of entries. A table of 64-bit slots, open
// addressing with linear probing at a load of at most 0.7, holds for each entry 24 bits
// of its 64-bit fingerprint and where its record stands in the entry log; the log holds
// the fingerprint, the four texts and the flag. A lookup probes the slots and compares
// a record's texts only where the 24 bits agree: once for an entry that is there, about
// once in ten million probes for one that is not. The table doubles as the entries grow,
// rebuilt from the log, which keeps every fingerprint.
//
// Up to about 90,000 entries the table (1 MB), and up to some 9,000 entries of ordinary
// texts the log (1 MB), are ordinary memory and nothing touches the disk. Beyond that
// each goes to a nameless scratch file in the temporary folder: the log appended 64 KB
// at a time, the table through 2 MB of pages of 512 bytes; a table that doubles there is
// rebuilt range by range (see rebuild_by_ranges). The profile list asks for the flags in
// the order of the log, which it reads 16 KB at a time. The cost there is a read and
// about one write of a table page per cut of the working group, and a read of the
// record for a cut of a known entry. Measured, every cut its own entry: 1,000,000 cuts
// 4.6 s and 3,000,000 cuts 17.5 s with 6.7 MB of memory, where the index held in memory
// took 3.4 s and 9.7 s with 171 MB and 532 MB. For 10,000,000 such cuts the scratch
// files hold a table of 128 MB, a log of about 110 bytes an entry (1.1 GB) and, while
// the table is rebuilt, 16 bytes an entry.

#include <cstddef>
#include <cstdint>
#include <string>

#include "cutorder/entry_log.h"
#include "cutorder/slot_table.h"

/// The 64-bit fingerprint of the four texts (each with its length, so that no bytes
/// move from one text to the next without changing it).
std::uint64_t entry_fingerprint(const EntryTexts& entry);

/// How much of the index stays in ordinary memory; tests make these small so that every
/// way of the index is walked with a few entries.
struct EntryIndexLimits {
  std::size_t resident_table_bytes = 1 << 20;
  std::size_t resident_log_bytes = 1 << 20;
  std::size_t paged_table_pages = 4096;  // of 512 bytes
  /// The bits of the fingerprint that count: fewer make fingerprints collide.
  std::uint64_t fingerprint_mask = ~std::uint64_t{0};
};

class EntryIndex {
 public:
  /// `scratch_folder`: the host folder for the scratch files, made only when needed.
  explicit EntryIndex(const std::string& scratch_folder, EntryIndexLimits limits = {});

  /// Adds the entry unless it is known, and raises its flag when `marked`. True when new.
  bool add(const EntryTexts& entry, bool marked);
  /// Whether the entry is known and marked.
  bool marked(const EntryTexts& entry);
  /// The same, for entries asked for in the order they were added (the entry file read
  /// back): each is first looked for right after the last one found, which walks the
  /// log from start to end instead of the table at random.
  bool marked_in_order(const EntryTexts& entry);

  std::uint64_t size() const { return size_; }
  /// Whether any part has gone to a scratch file (for tests).
  bool spilled() const { return log_.spilled() || slots_.paged(); }

 private:
  struct Found {
    std::size_t slot;
    std::optional<bool> marked;  // nothing when the slot is empty
    EntryLog::Position position;
  };
  Found find(std::uint64_t fingerprint, const EntryTexts& entry);
  void grow();
  void rebuild_by_ranges();

  std::uint64_t fingerprint_of(const EntryTexts& entry) const { return entry_fingerprint(entry) & fingerprint_mask_; }

  std::string scratch_folder_;
  EntryLog log_;
  SlotTable slots_;
  std::uint64_t fingerprint_mask_;
  EntryLog::Position next_in_order_ = 0;
  std::uint64_t size_ = 0;
};
