/*
 * Collects bytes in a buffer, spills them to a scratch file when it overflows, and gives them back
 * in order. The calls go write, end_writing, then read or skip, with rewind to start over. One
 * buffer serves both directions: filled_ counts it while writing, taken_ while reading.
 */
#include "cutorder/scratch_stream.h"

#include <algorithm>
#include <cstring>

#include "common/host/error.h"

ScratchStream::ScratchStream(std::string folder, std::size_t buffer_bytes)
    : folder_(std::move(folder)), buffer_bytes_(std::max<std::size_t>(buffer_bytes, 1)) {}

ScratchStream::ScratchStream(std::shared_ptr<SharedScratchFile> shared, std::size_t buffer_bytes)
    : buffer_bytes_(std::max<std::size_t>(buffer_bytes, 1)), file_(std::move(shared)), shared_(true) {
  start_ = file_->end;
}

void ScratchStream::write(const void* bytes, std::size_t size) {
  const char* from = static_cast<const char*>(bytes);
  // At least doubles up to the bound: with 100 bytes in a buffer of 100 and a bound of 1000, 30
  // more give max(130, 200) = 200.
  if (filled_ + size > buffer_.size() && buffer_.size() < buffer_bytes_) {
    // Grown as it fills: a small stream takes the memory of its bytes alone.
    buffer_.resize(std::min(buffer_bytes_, std::max(filled_ + size, 2 * buffer_.size())));
  }
  while (size > 0) {
    // Flushes only when more bytes are waiting, so a stream of exactly buffer_bytes_ still stays
    // in memory.
    if (filled_ == buffer_bytes_) flush();
    const std::size_t piece = std::min(size, buffer_bytes_ - filled_);
    std::memcpy(buffer_.data() + filled_, from, piece);
    filled_ += piece;
    from += piece;
    size -= piece;
  }
}

void ScratchStream::flush() {
  if (!file_) file_ = std::make_shared<SharedScratchFile>(folder_);
  file_->file.write_at(buffer_.data(), filled_, start_ + file_size_);
  file_size_ += filled_;
  if (shared_) file_->end = start_ + file_size_;
  filled_ = 0;
}

void ScratchStream::end_writing(std::size_t read_buffer_bytes) {
  // A shared stream has its file from the start, so even a few bytes go there.
  if (file_) {
    if (filled_ > 0) flush();
    std::vector<char>().swap(buffer_);
  } else {
    // From here on the buffer's size marks the end of the data, which read and skip compare with
    // taken_.
    buffer_.resize(filled_);
    buffer_.shrink_to_fit();  // a small stream keeps only its own bytes
  }
  if (read_buffer_bytes > 0) buffer_bytes_ = read_buffer_bytes;
  reading_ = true;
}

void ScratchStream::rewind(std::size_t read_buffer_bytes) {
  if (file_) {
    // With the buffer empty and taken_ at 0, the next read refills from the stream's start. A
    // stream in memory keeps its bytes and only moves taken_ back.
    std::vector<char>().swap(buffer_);  // a smaller buffer from now on takes less memory
    next_from_file_ = 0;
    if (read_buffer_bytes > 0) buffer_bytes_ = read_buffer_bytes;
  }
  taken_ = 0;
}

void ScratchStream::skip(std::uint64_t size) {
  while (size > 0) {
    if (taken_ == buffer_.size() && refill() == 0) fail(msg::kDeviceIoError);
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer_.size() - taken_));
    taken_ += piece;
    size -= piece;
  }
}

std::size_t ScratchStream::refill() {
  if (!file_ || next_from_file_ >= file_size_) return 0;
  const std::size_t length =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer_bytes_, file_size_ - next_from_file_));
  buffer_.resize(length);
  file_->file.read_at(buffer_.data(), length, start_ + next_from_file_);
  next_from_file_ += length;
  taken_ = 0;
  return length;
}

bool ScratchStream::read(void* bytes, std::size_t size) {
  char* into = static_cast<char*>(bytes);
  bool first = true;
  while (size > 0) {
    if (taken_ == buffer_.size() && refill() == 0) {
      if (first) return false;
      fail(msg::kDeviceIoError);
    }
    first = false;
    const std::size_t piece = std::min(size, buffer_.size() - taken_);
    std::memcpy(into, buffer_.data() + taken_, piece);
    taken_ += piece;
    into += piece;
    size -= piece;
  }
  return true;
}
