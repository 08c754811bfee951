#pragma once
// The slots of the entry index: 64-bit words, zero for an empty slot. Up to a bound
// they are ordinary memory; beyond it they are a shared mapping of a scratch file whose
// pages this process lets go of (the data stays in the file) whenever it has touched a
// given number of them, so the resident part stays bounded however large the table.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cutorder/scratch_file.h"

class SlotTable {
 public:
  SlotTable(std::string scratch_folder, std::size_t resident_bytes, std::size_t mapped_pages);
  ~SlotTable();
  SlotTable(const SlotTable&) = delete;
  SlotTable& operator=(const SlotTable&) = delete;

  /// `count` empty slots (a power of two) in place of the present ones.
  void reset(std::size_t count);
  std::size_t count() const { return count_; }
  bool mapped() const { return mapping_ != nullptr; }

  /// The slot `index`; a run of neighbouring slots costs one page at most per page.
  std::uint64_t& operator[](std::size_t index) {
    if (mapping_ != nullptr) note_page(index);
    return slots_[index];
  }

 private:
  void note_page(std::size_t index) {
    const std::size_t page = index / kSlotsPerPage;
    if (page == last_page_) return;
    last_page_ = page;
    if (++pages_touched_ >= mapped_pages_) let_go_of_pages();
  }
  void let_go_of_pages();
  void unmap();

  static constexpr std::size_t kSlotsPerPage = 4096 / sizeof(std::uint64_t);

  std::string scratch_folder_;
  std::size_t resident_bytes_;
  std::size_t mapped_pages_;
  std::unique_ptr<std::uint64_t[]> memory_;
  std::unique_ptr<ScratchFile> file_;
  void* mapping_ = nullptr;
  std::size_t mapping_bytes_ = 0;
  std::uint64_t* slots_ = nullptr;
  std::size_t count_ = 0;
  std::size_t last_page_ = ~std::size_t{0};
  std::size_t pages_touched_ = 0;
};
