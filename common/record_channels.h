#pragma once
// The channel table behind the record-file operations: one host file per channel, with
// its mode and its own buffer. Used by the record format and the file operations only.

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "common/host_path.h"  // is_read_only, the rule for every write and deletion
#include "common/records.h"

namespace record_io {

inline constexpr int kFirstChannel = 1;
inline constexpr int kLastChannel = 255;
/// Large enough that a job of 100,000 cuts costs few system calls.
inline constexpr std::size_t kBufferSize = 64 * 1024;
/// Bytes of a new copy handed to the host between two starts of its write-back.
inline constexpr std::size_t kWritebackStep = 1 << 20;

struct Channel {
  int fd = -1;
  FileMode mode = FileMode::reading;
  FileUse use = FileUse::record_file;
  dev_t device = 0;
  ino_t inode = 0;
  std::unique_ptr<char[]> buffer;  // kept from one opening to the next
  // Reading: buffer[position, length) are bytes not yet read. Writing: buffer[0, length)
  // are bytes not yet handed to the host.
  std::size_t position = 0;
  std::size_t length = 0;
  bool data_ended = false;         // reading: the host end or a 1Ah byte has been met
  bool truncate_pending = false;   // appending over an end mark: cut the file there first
  off_t truncate_at = 0;
  bool cut_at_close = false;       // a work file written over in place: cut after its last byte
  std::size_t unpaced = 0;         // a new copy: bytes handed over since its write-back started

  bool is_open() const { return fd >= 0; }
};

using ChannelTable = std::array<Channel, kLastChannel + 1>;
extern ChannelTable channels;

[[noreturn]] void fail_bad_channel();

/// The channel `number`; "Bad file name or number" outside 1 to 255.
inline Channel& channel_slot(int number) {
  if (number < kFirstChannel || number > kLastChannel) fail_bad_channel();
  return channels[static_cast<std::size_t>(number)];
}

/// The open channel `number`; "Bad file name or number" when it is not open.
inline Channel& open_channel(int number) {
  Channel& channel = channel_slot(number);
  if (!channel.is_open()) fail_bad_channel();
  return channel;
}

/// The channel `number` when it is open for reading, else nullptr: for the operations
/// that work on the buffer in place and leave every refusal to read_field.
inline Channel* reading_channel(int number) {
  if (number < kFirstChannel || number > kLastChannel) return nullptr;
  Channel& channel = channels[static_cast<std::size_t>(number)];
  return channel.is_open() && channel.mode == FileMode::reading ? &channel : nullptr;
}

/// The channel `number` when it is open for writing or appending, else nullptr (the
/// refusal is then write_record's).
inline Channel* writing_channel(int number) {
  if (number < kFirstChannel || number > kLastChannel) return nullptr;
  Channel& channel = channels[static_cast<std::size_t>(number)];
  return channel.is_open() && channel.mode != FileMode::reading ? &channel : nullptr;
}

/// Whether the host file `info` describes is open on a channel.
bool is_open_on_a_channel(const struct stat& info);

/// Refills the read buffer once every byte of it has been read; false at the end of data.
bool refill(Channel& channel);

/// read_field on a channel open for reading, taking every form of field byte by byte
/// where read_field first tries the plain field whole in the buffer: the same text, the
/// same position after it and the same failure. The tests hold read_field to it.
void read_any_field(Channel& channel, std::string& into);

/// Hands the bytes in the write buffer to the host. On failure the channel is closed
/// first and the system's message thrown ("Disk full" for a short write).
void flush(Channel& channel);

/// put_bytes for bytes that do not fit what is left of the buffer: the buffer goes out
/// first, and bytes of a buffer's size or more go straight to the file.
void put_large(Channel& channel, const char* bytes, std::size_t count);

/// Writes bytes at the channel's position through its buffer.
inline void put_bytes(Channel& channel, const char* bytes, std::size_t count) {
  if (channel.length + count <= kBufferSize) {
    std::memcpy(channel.buffer.get() + channel.length, bytes, count);
    channel.length += count;
    return;
  }
  put_large(channel, bytes, count);
}

}  // namespace record_io
