#include "cutorder/entry_log.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Appends go out in pieces of this size; a walk through the records in their order
// reads them this much at a time.
constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr std::size_t kWindowBytes = 16 * 1024;
// A lookup that lands at random reads no more than an ordinary record needs: a full
// window for each would copy 16 KB for some 100 bytes.
constexpr std::size_t kRandomReadBytes = 256;

std::uint64_t padded(std::uint64_t size) { return (size + 7) & ~std::uint64_t{7}; }

// Whether `size` bytes agree, for texts of a few dozen bytes: word by word, the rest in
// two loads that may overlap, where memcmp would cost a call and its set-up per text.
bool same_bytes(const char* one, const char* other, std::size_t size) {
  const auto differ = [](const char* a, const char* b, std::size_t n) { return std::memcmp(a, b, n) != 0; };
  for (; size >= 8; size -= 8, one += 8, other += 8) {
    if (differ(one, other, 8)) return false;
  }
  if (size >= 4) return !differ(one, other, 4) && !differ(one + size - 4, other + size - 4, 4);
  for (; size > 0; --size, ++one, ++other) {
    if (*one != *other) return false;
  }
  return true;
}

}  // namespace

EntryLog::EntryLog(std::string scratch_folder, std::size_t resident_bytes)
    : scratch_folder_(std::move(scratch_folder)), resident_bytes_(resident_bytes) {
  // Taken once: growing by doubling would hold the old and the new copy at one moment.
  // Untouched, the reservation costs no resident memory.
  memory_.reserve(resident_bytes_);
}

std::uint64_t EntryLog::record_size(const Header& header) {
  std::uint64_t size = sizeof(Header);
  for (std::uint64_t text : header.sizes) size += text;
  return padded(size);
}

EntryLog::Header EntryLog::header_of(std::uint64_t fingerprint, const EntryTexts& texts, bool marked) {
  return {fingerprint, {texts[0].size(), texts[1].size(), texts[2].size(), texts[3].size()}, marked};
}

bool EntryLog::fits_in_memory(const EntryTexts& texts) const {
  return !spilled() && memory_.size() + record_size(header_of(0, texts, false)) <= resident_bytes_;
}

EntryLog::Position EntryLog::end() const { return spilled() ? file_size_ + buffer_.size() : memory_.size(); }

EntryLog::Position EntryLog::append(std::uint64_t fingerprint, const EntryTexts& texts, bool marked) {
  const Header header = header_of(fingerprint, texts, marked);
  const std::uint64_t size = record_size(header);
  if (!spilled() && memory_.size() + size > resident_bytes_) spill();
  const Position at = end();
  std::vector<char>& into = spilled() ? buffer_ : memory_;
  if (spilled() && buffer_.size() + size > kBufferBytes) {
    flush_buffer();
    if (size > kBufferBytes) {
      // A record larger than the buffer goes out by itself, piece by piece.
      file_->write_at(&header, sizeof header, file_size_);
      std::uint64_t offset = file_size_ + sizeof header;
      for (std::string_view text : texts) {
        file_->write_at(text.data(), text.size(), offset);
        offset += text.size();
      }
      static constexpr char kZeros[8] = {};
      file_->write_at(kZeros, file_size_ + size - offset, offset);
      file_size_ += size;
      return at;
    }
  }
  const std::size_t start = into.size();
  into.resize(start + size);
  char* out = into.data() + start;
  std::memcpy(out, &header, sizeof header);
  out += sizeof header;
  for (std::string_view text : texts) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    out += text.size();
  }
  std::fill(out, into.data() + start + size, '\0');
  return at;
}

void EntryLog::spill() {
  file_ = std::make_unique<ScratchFile>(scratch_folder_);
  // The records so far stay in memory, the first ones looked up for as long as the log
  // lives, and are never read from the file: where they would stand, it has a hole.
  file_size_ = memory_.size();
  buffer_.reserve(kBufferBytes);
}

void EntryLog::flush_buffer() {
  if (buffer_.empty()) return;
  file_->write_at(buffer_.data(), buffer_.size(), file_size_);
  file_size_ += buffer_.size();
  buffer_.clear();
}

const char* EntryLog::bytes_at(Position at, std::size_t size) {
  if (in_memory(at)) return memory_.data() + at;
  if (at >= file_size_) return buffer_.data() + (at - file_size_);
  if (at < window_start_ || at + size > window_start_ + window_.size()) {
    // A walk from record to record asks for the bytes that follow the window.
    const bool walking = at >= window_start_ && at <= window_start_ + window_.size() && !window_.empty();
    const std::uint64_t wanted = walking ? kWindowBytes : std::max(size, kRandomReadBytes);
    const std::uint64_t length = std::min<std::uint64_t>(wanted, file_size_ - at);
    window_.resize(length);
    file_->read_at(window_.data(), length, at);
    window_start_ = at;
  }
  return window_.data() + (at - window_start_);
}

EntryLog::Header EntryLog::header_at(Position at) {
  Header header;
  std::memcpy(&header, bytes_at(at, sizeof header), sizeof header);
  return header;
}

bool EntryLog::text_equals(Position at, std::string_view text) {
  // In pieces no larger than the window: a text has no length limit.
  while (!text.empty()) {
    const std::size_t piece = std::min(text.size(), kWindowBytes);
    if (std::memcmp(bytes_at(at, piece), text.data(), piece) != 0) return false;
    text.remove_prefix(piece);
    at += piece;
  }
  return true;
}

std::optional<bool> EntryLog::match(Position at, std::uint64_t fingerprint, const EntryTexts& texts) {
  if (!in_memory(at) && at < file_size_) ++file_reads_;
  const Header header = header_at(at);
  if (header.fingerprint != fingerprint) return std::nullopt;
  return match_after(at, header, texts);
}

std::optional<bool> EntryLog::match_texts(Position at, const EntryTexts& texts) {
  if (!in_memory(at) && at < file_size_) ++file_reads_;
  return match_after(at, header_at(at), texts);
}

std::optional<bool> EntryLog::match_after(Position at, const Header& header, const EntryTexts& texts) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (header.sizes[i] != texts[i].size()) return std::nullopt;
    total += texts[i].size();
  }
  if (total <= kWindowBytes - sizeof header) {
    // The common case, a record of ordinary texts: one look at the whole record.
    const char* stored = bytes_at(at, sizeof header + total) + sizeof header;
    for (std::string_view text : texts) {
      if (!same_bytes(stored, text.data(), text.size())) return std::nullopt;
      stored += text.size();
    }
  } else {
    Position text_at = at + sizeof header;
    for (std::string_view text : texts) {
      if (!text_equals(text_at, text)) return std::nullopt;
      text_at += text.size();
    }
  }
  return header.marked != 0;
}

EntryLog::Stored EntryLog::read(Position at, std::string& storage) {
  const Header header = header_at(at);
  std::uint64_t total = 0;
  for (std::uint64_t size : header.sizes) total += size;
  const char* bytes;
  if (in_memory(at)) {
    bytes = memory_.data() + at + sizeof header;
  } else if (total <= kWindowBytes - sizeof header) {
    bytes = bytes_at(at, sizeof header + total) + sizeof header;
  } else {
    // Texts longer than the window are gathered piece by piece.
    storage.resize(total);
    for (std::uint64_t done = 0; done < total;) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(total - done, kWindowBytes));
      std::memcpy(storage.data() + done, bytes_at(at + sizeof header + done, piece), piece);
      done += piece;
    }
    bytes = storage.data();
  }
  Stored stored{header.fingerprint, {}, header.marked != 0};
  for (std::size_t i = 0; i < stored.texts.size(); ++i) {
    stored.texts[i] = std::string_view(bytes, header.sizes[i]);
    bytes += header.sizes[i];
  }
  return stored;
}

EntryLog::Position EntryLog::after(Position at) { return at + record_size(header_at(at)); }

void EntryLog::mark(Position at) {
  const std::uint64_t one = 1;
  const Position flag_at = at + offsetof(Header, marked);
  if (in_memory(at)) {
    std::memcpy(memory_.data() + flag_at, &one, sizeof one);
  } else if (at >= file_size_) {
    std::memcpy(buffer_.data() + (flag_at - file_size_), &one, sizeof one);
  } else {
    file_->write_at(&one, sizeof one, flag_at);
    if (flag_at >= window_start_ && flag_at + sizeof one <= window_start_ + window_.size()) {
      std::memcpy(window_.data() + (flag_at - window_start_), &one, sizeof one);
    }
  }
}
