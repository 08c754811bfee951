#include "cutorder/entry_index.h"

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

std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}
std::uint32_t load_half(const char* at) {
  std::uint32_t half;
  std::memcpy(&half, at, sizeof half);
  return half;
}

std::uint64_t mix(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdULL;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53ULL;
  value ^= value >> 33;
  return value;
}

}  // namespace

std::uint64_t entry_fingerprint(const EntryTexts& entry) {
  constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ULL;
  std::uint64_t hash = 0x243f6a8885a308d3ULL;
  const auto take = [&](std::uint64_t word) {
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  };
  for (std::string_view text : entry) {
    take(text.size());
    const char* at = text.data();
    std::size_t left = text.size();
    for (; left >= 8; left -= 8, at += 8) take(load_word(at));
    // The last bytes without a call to memcpy: two loads that may overlap, or three
    // bytes, cover every byte of the rest (its length is in the hash already).
    if (left >= 4) {
      take((std::uint64_t{load_half(at)} << 32) | load_half(at + left - 4));
    } else if (left > 0) {
      take(std::uint64_t{static_cast<unsigned char>(at[0])} << 16 |
           std::uint64_t{static_cast<unsigned char>(at[left / 2])} << 8 | static_cast<unsigned char>(at[left - 1]));
    }
  }
  return mix(hash);
}

EntryIndex::EntryIndex(const std::string& scratch_folder, EntryIndexLimits limits)
    : scratch_folder_(scratch_folder),
      log_(scratch_folder, limits.resident_log_bytes),
      slots_(scratch_folder, limits.resident_table_bytes, limits.paged_table_pages),
      fingerprint_mask_(limits.fingerprint_mask) {
  slots_.reset(kFirstSlots);
}

EntryIndex::Found EntryIndex::find(std::uint64_t fingerprint, const EntryTexts& entry) {
  const std::size_t mask = slots_.count() - 1;
  const std::uint64_t tag = tag_of(fingerprint);
  for (std::size_t slot = fingerprint & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t value = slots_.get(slot);
    if (value == 0) return {slot, std::nullopt, 0};
    if ((value >> kTagShift) != tag) continue;
    const EntryLog::Position position = position_of(value);
    if (const auto marked = log_.match(position, fingerprint, entry)) return {slot, marked, position};
  }
}

void EntryIndex::grow() {
  slots_.reset(slots_.count() * 2);
  if (slots_.ranges() > 1) {
    rebuild_by_ranges();
    return;
  }
  const std::size_t mask = slots_.count() - 1;
  log_.for_each([&](EntryLog::Position position, std::uint64_t fingerprint) {
    std::size_t slot = fingerprint & mask;
    while (slots_.get(slot) != 0) slot = (slot + 1) & mask;
    slots_.set(slot, slot_of(fingerprint, position));
  });
}

// A table larger than the pages held in memory, filled from the log in its order, would
// read and write a page for nearly every entry. Instead the entries are first sorted by
// the range of the table where they belong, into a scratch file (two walks of the log:
// one counts, one writes through a small buffer per range), and then each range is
// filled while its pages stay in memory. Linear probing takes entries in any order.
void EntryIndex::rebuild_by_ranges() {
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

bool EntryIndex::add(const EntryTexts& entry, bool marked) {
  const std::uint64_t fingerprint = fingerprint_of(entry);
  Found found = find(fingerprint, entry);
  if (found.marked) {
    if (marked && !*found.marked) log_.mark(found.position);
    return false;
  }
  if ((size_ + 1) * 10 > slots_.count() * 7) {
    grow();
    found = find(fingerprint, entry);
  }
  const EntryLog::Position position = log_.append(fingerprint, entry, marked);
  slots_.set(found.slot, slot_of(fingerprint, position));
  ++size_;
  return true;
}

bool EntryIndex::marked(const EntryTexts& entry) {
  const auto found = find(fingerprint_of(entry), entry);
  return found.marked.value_or(false);
}

bool EntryIndex::marked_in_order(const EntryTexts& entry) {
  const std::uint64_t fingerprint = fingerprint_of(entry);
  if (next_in_order_ < log_.end()) {
    if (const auto marked = log_.match(next_in_order_, fingerprint, entry)) {
      next_in_order_ = log_.after(next_in_order_);
      return *marked;
    }
  }
  // Not the next one (the entry file read back other texts than were written): the
  // table knows, and the walk goes on from there.
  const auto found = find(fingerprint, entry);
  if (!found.marked) return false;
  next_in_order_ = log_.after(found.position);
  return *found.marked;
}
