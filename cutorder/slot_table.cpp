#include "cutorder/slot_table.h"

namespace {

constexpr std::size_t kNoPage = ~std::size_t{0};

std::size_t power_of_two_at_most(std::size_t value) {
  std::size_t power = 1;
  while (power * 2 <= value) power *= 2;
  return power;
}

}  // namespace

SlotTable::SlotTable(std::string scratch_folder, std::size_t resident_bytes, std::size_t paged_pages)
    : scratch_folder_(std::move(scratch_folder)),
      resident_bytes_(resident_bytes),
      frame_count_(power_of_two_at_most(paged_pages < 1 ? 1 : paged_pages)),
      frame_mask_(frame_count_ - 1) {}

void SlotTable::reset(std::size_t count) {
  // The old slots go first: the new ones are rebuilt from the entry log, not from them,
  // so the two never need to be held at once. Memory of about the same size is used again.
  if (memory_.capacity() < count || memory_.capacity() > 2 * count) std::vector<std::uint64_t>().swap(memory_);
  count_ = count;
  const std::size_t bytes = count * sizeof(std::uint64_t);
  if (bytes <= resident_bytes_ && !paged()) {
    memory_.assign(count, 0);
    return;
  }
  if (!paged()) {
    file_ = std::make_unique<ScratchFile>(scratch_folder_);
    frames_.assign(frame_count_ * kSlotsPerPage, 0);
  }
  // A file of holes reads as zeros: every slot empty, and no block written yet.
  file_->resize_to_zeros(bytes);
  frame_page_.assign(frame_count_, kNoPage);
  dirty_.assign(frame_count_, false);
}

void SlotTable::bring_in(std::size_t frame, std::size_t page) {
  std::uint64_t* slots = frames_.data() + frame * kSlotsPerPage;
  constexpr std::size_t kPageBytes = kSlotsPerPage * sizeof(std::uint64_t);
  if (dirty_[frame]) file_->write_at(slots, kPageBytes, frame_page_[frame] * kPageBytes);
  file_->read_at(slots, kPageBytes, page * kPageBytes);
  frame_page_[frame] = page;
  dirty_[frame] = false;
}
