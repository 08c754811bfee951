#include "cutorder/entry_index.h"

namespace {

// Reads of the set's log file for lookups, before the later entries go to the partitions
// instead: lines that are nearly all new entries need none, and stay with the set.
constexpr std::uint64_t kLogFileReadsAllowed = 256;

EntrySetLimits set_limits(const EntryIndexLimits& limits) {
  return {limits.resident_table_bytes, limits.resident_log_bytes, limits.paged_table_pages};
}

// Bits of the fingerprint that neither the table's slots nor its tags take.
std::size_t filter_bit(std::uint64_t fingerprint, std::size_t bits) {
  return static_cast<std::size_t>((fingerprint >> 20) * 0x9e3779b97f4a7c15ULL >> 32) & (bits - 1);
}

}  // namespace

EntryIndex::EntryIndex(const std::string& scratch_folder, EntryIndexLimits limits)
    : scratch_folder_(scratch_folder),
      limits_(limits),
      fingerprint_mask_(limits.fingerprint_mask),
      entries_(scratch_folder, set_limits(limits)) {}

bool EntryIndex::add(const EntryTexts& entry, bool marked) {
  const std::uint64_t fingerprint = fingerprint_of(entry);
  if (!rest_) {
    if (const auto added = entries_.add_in_memory(fingerprint, entry, marked, true)) {
      if (entries_.log_file_reads() > kLogFileReadsAllowed) start_partitions();
      return *added;
    }
    start_partitions();
  }
  // The set takes no more entries: one taken now would stand before those that came
  // earlier and went on to the partitions.
  if (maybe_in_memory(fingerprint) && entries_.mark_if_known_in_memory(fingerprint, entry, marked)) return false;
  rest_->add(fingerprint, entry, marked);
  return false;
}

// The set's entries in its log file go to the partitions as well, as their first lines
// (numbered by where their records stand, below every later line), so that no later
// line of theirs reads the file: those lines meet them in the partitions.
void EntryIndex::start_partitions() {
  partitioned_ = true;
  in_file_from_ = entries_.memory_end();
  first_new_line_ = entries_.log_end() / 8 + 1;
  rest_ = std::make_unique<EntryPartitions>(
      scratch_folder_,
      EntryPartitionLimits{limits_.part_bytes, limits_.parts, limits_.part_buffer_bytes, set_limits(limits_)},
      first_new_line_);
  entries_.for_each_from(
      in_file_from_, [&](EntryLog::Position position, std::uint64_t fingerprint, const EntryTexts& texts, bool marked) {
        rest_->add_line(position / 8, fingerprint, texts, marked);
      });
  entries_.index_memory_only();  // the rest of the table is of no more use, nor its memory
  // Some 30 bits an entry in memory: one lookup in twenty of an entry that the set does
  // not hold still probes its table.
  std::uint64_t in_memory = 0;
  entries_.for_each_from(
      0, [&](EntryLog::Position, std::uint64_t, const EntryTexts&, bool) { ++in_memory; }, in_file_from_);
  std::size_t bits = 64;
  while (bits < in_memory * 32) bits *= 2;
  set_filter_.assign(bits / 64, 0);
  entries_.for_each_from(
      0,
      [&](EntryLog::Position, std::uint64_t fingerprint, const EntryTexts&, bool) {
        const std::size_t bit = filter_bit(fingerprint, bits);
        set_filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
      },
      in_file_from_);
}

bool EntryIndex::maybe_in_memory(std::uint64_t fingerprint) const {
  const std::size_t bit = filter_bit(fingerprint, set_filter_.size() * 64);
  return (set_filter_[bit / 64] >> (bit % 64) & 1) != 0;
}
