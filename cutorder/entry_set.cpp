#include "cutorder/entry_set.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/host/error.h"

namespace {

constexpr std::size_t kFirstSlots = 1024;
constexpr int kTagShift = 40;  // the top 24 bits of a slot: of the fingerprint
constexpr std::uint64_t kPlaceMask = (std::uint64_t{1} << kTagShift) - 1;

std::uint64_t tag_of(std::uint64_t fingerprint) { return fingerprint >> kTagShift; }

// A slot is the tag and the record's position in 8-byte units plus one, so that zero
// stays the empty slot; 40 bits reach 8 TiB of log.
std::uint64_t slot_of(std::uint64_t fingerprint, EntryLog::Position position) {
  const std::uint64_t place = position / 8 + 1;
  if (place > kPlaceMask) fail(msg::kOutOfMemory);
  return (tag_of(fingerprint) << kTagShift) | place;
}
EntryLog::Position position_of(std::uint64_t slot) { return ((slot & kPlaceMask) - 1) * 8; }

}  // namespace

EntrySet::EntrySet(const std::string& scratch_folder, EntrySetLimits limits, std::uint64_t expected_entries)
    : scratch_folder_(scratch_folder),
      limits_(limits),
      log_(scratch_folder, limits.resident_log_bytes),
      slots_(scratch_folder, limits.resident_table_bytes, limits.paged_table_pages) {
  slots_.reset(first_slots(expected_entries));
}

// Made large enough at once, the table need not double again and again as it fills.
std::size_t EntrySet::first_slots(std::uint64_t expected_entries) const {
  std::size_t count = slots_for(expected_entries);
  while (count > kFirstSlots && count * sizeof(std::uint64_t) > limits_.resident_table_bytes) count /= 2;
  return count;
}

void EntrySet::clear(std::uint64_t expected_entries) {
  log_.clear();
  slots_.reset(first_slots(expected_entries));
  next_in_order_ = 0;
  size_ = 0;
  table_behind_ = table_memory_only_ = false;
}

std::size_t EntrySet::slots_for(std::uint64_t entries) const {
  std::size_t count = kFirstSlots;
  while (entries * 10 > count * 7) count *= 2;
  return count;
}

EntrySet::Found EntrySet::find(std::uint64_t fingerprint, const EntryTexts& entry, EntryLog::Position below) {
  if (table_behind_ || (table_memory_only_ && below > log_.memory_end())) {
    rebuild_table(slots_for(size_));
    table_behind_ = table_memory_only_ = false;
  }
  const std::size_t mask = slots_.count() - 1;
  const std::uint64_t tag = tag_of(fingerprint);
  for (std::size_t slot = fingerprint & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t value = slots_.get(slot);
    if (value == 0) return {slot, std::nullopt, 0};
    if ((value >> kTagShift) != tag) continue;
    const EntryLog::Position position = position_of(value);
    if (position >= below) continue;
    if (const auto marked = log_.match(position, fingerprint, entry)) return {slot, marked, position};
  }
}

void EntrySet::grow() { rebuild_table(slots_.count() * 2); }

void EntrySet::rebuild_table(std::size_t count) {
  slots_.reset(count);
  if (slots_.ranges() > 1) {
    rebuild_by_ranges();
    return;
  }
  fill_table(~EntryLog::Position{0});
}

void EntrySet::fill_table(EntryLog::Position until) {
  const std::size_t mask = slots_.count() - 1;
  log_.for_each(
      [&](EntryLog::Position position, std::uint64_t fingerprint) {
        std::size_t slot = fingerprint & mask;
        while (slots_.get(slot) != 0) slot = (slot + 1) & mask;
        slots_.set(slot, slot_of(fingerprint, position));
      },
      until);
}

void EntrySet::index_memory_only() {
  std::uint64_t in_memory = 0;
  log_.for_each([&](EntryLog::Position, std::uint64_t) { ++in_memory; }, log_.memory_end());
  const std::size_t count = slots_for(in_memory);
  if (count >= slots_.count()) return;
  slots_.reset(count);
  fill_table(log_.memory_end());
  table_memory_only_ = true;
}

// A table larger than the pages held in memory, filled from the log in its order, would
// read and write a page for nearly every entry. Instead the entries are first sorted by
// the range of the table where they belong, into a scratch file (two walks of the log:
// one counts, one writes through a small buffer per range), and then each range is
// filled while its pages stay in memory. Linear probing takes entries in any order.
void EntrySet::rebuild_by_ranges() {
  struct Placed {
    std::uint64_t fingerprint;
    EntryLog::Position position;
  };
  const std::size_t mask = slots_.count() - 1;
  const std::size_t ranges = slots_.ranges();
  std::vector<std::uint64_t> next(ranges + 1, 0);
  log_.for_each(
      [&](EntryLog::Position, std::uint64_t fingerprint) { ++next[slots_.range_of(fingerprint & mask) + 1]; });
  for (std::size_t range = 1; range <= ranges; ++range) next[range] += next[range - 1];
  const std::vector<std::uint64_t> starts = next;  // in entries

  ScratchFile sorted(scratch_folder_);
  constexpr std::size_t kBufferBytesInAll = 256 * 1024;
  const std::size_t per_range = std::max<std::size_t>(1, kBufferBytesInAll / sizeof(Placed) / ranges);
  std::vector<Placed> buffers(per_range * ranges);
  std::vector<std::size_t> held(ranges, 0);
  const auto flush = [&](std::size_t range) {
    sorted.write_at(buffers.data() + range * per_range, held[range] * sizeof(Placed), next[range] * sizeof(Placed));
    next[range] += held[range];
    held[range] = 0;
  };
  log_.for_each([&](EntryLog::Position position, std::uint64_t fingerprint) {
    const std::size_t range = slots_.range_of(fingerprint & mask);
    buffers[range * per_range + held[range]] = {fingerprint, position};
    if (++held[range] == per_range) flush(range);
  });
  for (std::size_t range = 0; range < ranges; ++range) flush(range);
  std::vector<Placed>().swap(buffers);

  std::vector<Placed> chunk(4096);
  for (std::size_t range = 0; range < ranges; ++range) {
    for (std::uint64_t at = starts[range]; at < starts[range + 1];) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), starts[range + 1] - at));
      sorted.read_at(chunk.data(), count * sizeof(Placed), at * sizeof(Placed));
      for (std::size_t i = 0; i < count; ++i) {
        std::size_t slot = chunk[i].fingerprint & mask;
        while (slots_.get(slot) != 0) slot = (slot + 1) & mask;
        slots_.set(slot, slot_of(chunk[i].fingerprint, chunk[i].position));
      }
      at += count;
    }
  }
}

bool EntrySet::add(std::uint64_t fingerprint, const EntryTexts& entry, bool marked) {
  return add_found(find(fingerprint, entry), fingerprint, entry, marked);
}

bool EntrySet::add_found(Found found, std::uint64_t fingerprint, const EntryTexts& entry, bool marked) {
  if (found.marked) {
    if (marked && !*found.marked) log_.mark(found.position);
    return false;
  }
  if (table_full_after_one_more()) {
    grow();
    found = find(fingerprint, entry);
  }
  const EntryLog::Position position = log_.append(fingerprint, entry, marked);
  slots_.set(found.slot, slot_of(fingerprint, position));
  ++size_;
  return true;
}

std::optional<bool> EntrySet::add_in_memory(std::uint64_t fingerprint, const EntryTexts& entry, bool marked,
                                            bool log_may_spill) {
  const Found found = find(fingerprint, entry);
  if (!found.marked) {
    const bool table_fits =
        !slots_.paged() &&
        (!table_full_after_one_more() || slots_.count() * 2 * sizeof(std::uint64_t) <= limits_.resident_table_bytes);
    if (!table_fits || (!log_may_spill && !log_.fits_in_memory(entry))) return std::nullopt;
  }
  return add_found(found, fingerprint, entry, marked);
}

bool EntrySet::mark_if_known_in_memory(std::uint64_t fingerprint, const EntryTexts& entry, bool marked) {
  const Found found = find(fingerprint, entry, log_.memory_end());
  if (!found.marked) return false;
  if (marked && !*found.marked) log_.mark(found.position);
  return true;
}

void EntrySet::append_new(std::uint64_t fingerprint, const EntryTexts& entry, bool marked) {
  release_table();
  log_.append(fingerprint, entry, marked);
  ++size_;
}

void EntrySet::mark_at(EntryLog::Position position) { log_.mark(position); }

void EntrySet::release_table() {
  if (table_behind_) return;
  slots_.reset(kFirstSlots);
  table_behind_ = true;
}

bool EntrySet::marked(std::uint64_t fingerprint, const EntryTexts& entry) {
  return find(fingerprint, entry).marked.value_or(false);
}

std::optional<bool> EntrySet::marked_if_next(const EntryTexts& entry) {
  if (next_in_order_ >= log_.end()) return std::nullopt;
  const auto marked = log_.match_texts(next_in_order_, entry);
  if (marked) next_in_order_ = log_.after(next_in_order_);
  return marked;
}

bool EntrySet::marked_out_of_order(std::uint64_t fingerprint, const EntryTexts& entry) {
  // Not the next one (the entry file read back other texts than were written): the
  // table knows, and the walk goes on from there.
  const auto found = find(fingerprint, entry);
  if (!found.marked) return false;
  next_in_order_ = log_.after(found.position);
  return *found.marked;
}
