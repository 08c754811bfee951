#pragma once
// The slots of the entry index: 64-bit words, zero for an empty slot. Up to a bound
// they are ordinary memory; beyond it they live in a scratch file and pass through a
// fixed number of small pages held in memory, so memory stays bounded however large
// the table. (A mapping of the file would bound nothing: the kernel maps neighbouring
// pages in at every fault, and each first write to a page costs the file system.)

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cutorder/scratch_file.h"

class SlotTable {
 public:
  SlotTable(std::string scratch_folder, std::size_t resident_bytes, std::size_t paged_pages);

  /// `count` empty slots (a power of two, at least a page) in place of the present ones.
  void reset(std::size_t count);
  std::size_t count() const { return count_; }
  bool paged() const { return file_ != nullptr; }

  /// Into how many ranges of neighbouring slots the table falls so that the pages of one
  /// range all stay in memory together (with room for runs that reach into the next);
  /// 1 when the whole table does. Filling a new table range by range costs a page read
  /// per page instead of one per slot.
  std::size_t ranges() const { return paged() ? (count_ / kSlotsPerPage + range_pages() - 1) / range_pages() : 1; }
  std::size_t range_of(std::size_t index) const { return paged() ? index / kSlotsPerPage / range_pages() : 0; }

  std::uint64_t get(std::size_t index) {
    if (!paged()) return memory_[index];
    return page_holding(index)[index % kSlotsPerPage];
  }
  void set(std::size_t index, std::uint64_t value) {
    if (!paged()) {
      memory_[index] = value;
      return;
    }
    page_holding(index)[index % kSlotsPerPage] = value;
    dirty_[(index / kSlotsPerPage) & frame_mask_] = true;
  }

 private:
  // Small pages: a lookup that misses reads (and may write back) one page for the one
  // or two slots that it looks at.
  static constexpr std::size_t kSlotsPerPage = 512 / sizeof(std::uint64_t);

  std::uint64_t* page_holding(std::size_t index) {
    const std::size_t page = index / kSlotsPerPage;
    const std::size_t frame = page & frame_mask_;
    if (frame_page_[frame] != page) bring_in(frame, page);
    return frames_.data() + frame * kSlotsPerPage;
  }
  void bring_in(std::size_t frame, std::size_t page);
  std::size_t range_pages() const { return frame_count_ > 1 ? frame_count_ / 2 : 1; }

  std::string scratch_folder_;
  std::size_t resident_bytes_;
  std::size_t frame_count_;  // a power of two
  std::size_t frame_mask_;
  std::vector<std::uint64_t> memory_;
  std::unique_ptr<ScratchFile> file_;
  // Page p stands in frame p mod frame_count_, if anywhere.
  std::vector<std::uint64_t> frames_;
  std::vector<std::size_t> frame_page_;
  std::vector<bool> dirty_;
  std::size_t count_ = 0;
};
