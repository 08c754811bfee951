#include "cutorder/slot_table.h"

#include <sys/mman.h>

#include "common/error.h"

SlotTable::SlotTable(std::string scratch_folder, std::size_t resident_bytes, std::size_t mapped_pages)
    : scratch_folder_(std::move(scratch_folder)),
      resident_bytes_(resident_bytes),
      mapped_pages_(mapped_pages < 1 ? 1 : mapped_pages) {}

SlotTable::~SlotTable() { unmap(); }

void SlotTable::unmap() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapping_bytes_);
  mapping_ = nullptr;
  mapping_bytes_ = 0;
}

void SlotTable::reset(std::size_t count) {
  // The old slots go first: the new ones are rebuilt from the entry log, not from them,
  // so the two never need to be held at once.
  memory_.reset();
  unmap();
  slots_ = nullptr;
  count_ = count;
  last_page_ = ~std::size_t{0};
  pages_touched_ = 0;
  const std::size_t bytes = count * sizeof(std::uint64_t);
  if (bytes <= resident_bytes_) {
    memory_.reset(new std::uint64_t[count]());
    slots_ = memory_.get();
    return;
  }
  if (file_ == nullptr) file_ = std::make_unique<ScratchFile>(scratch_folder_);
  file_->reset_to_zeros(bytes);
  void* mapping = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file_->descriptor(), 0);
  if (mapping == MAP_FAILED) fail(msg::kOutOfMemory);
  mapping_ = mapping;
  mapping_bytes_ = bytes;
  slots_ = static_cast<std::uint64_t*>(mapping);
}

void SlotTable::let_go_of_pages() {
  // A shared file mapping keeps its data in the file: the pages come back from there
  // (from the page cache, normally) when they are touched again.
  ::madvise(mapping_, mapping_bytes_, MADV_DONTNEED);
  pages_touched_ = 0;
  last_page_ = ~std::size_t{0};
}
