#pragma once
// Record files: sequential text files of quoted, comma-separated fields, addressed by
// channel numbers 1 to 255. Here the channels are opened and closed; the bytes of the
// records are common/record_format.h's. Every failure throws BasicError with the
// system's message.

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/host/host_path.h"  // is_read_only, the rule for every write and deletion

enum class FileMode { reading, writing, appending };

/// What a file opened for writing or appending is for, so that the record layer can
/// pace its way to the disk. The bytes written are the same for every use.
enum class FileUse {
  record_file,  // the host writes it out when it likes
  work_file,    // read back soon, and rewritten by every run: nothing needs it on the disk
  new_copy,     // the new copy of a data file, which replace_file will make durable
};

/// Appending starts at the first 1Ah among the file's last 128 bytes (or at its end);
/// the first write cuts the file there, so that no old byte behind the end mark shows
/// after the new records. A file may be open on two channels only when both read.
/// A new copy starts its way to the disk while it is written, so that the fsync of its
/// replacement finds most of it there. A work file is written over in place and cut
/// after its last byte when it is closed (on every way it is closed), instead of being
/// emptied at the open: the same bytes in the end, without freeing the previous run's
/// copy first. Writing never goes through a link or into a file that has a second name:
/// such a name is removed and the file made anew; appending refuses a link.
void open_file(std::string_view dos_name, int channel, FileMode mode, FileUse use = FileUse::record_file);
/// Closes one channel; a channel that is not open is passed over silently, a number
/// outside 1 to 255 is "Bad file name or number". Buffered bytes are written first: a
/// write that does not store them all closes the file and fails with "Disk full".
void close_file(int channel);
/// Bytes written on `channel`, open for writing or appending, since it was opened (those
/// still in its buffer too); "Bad file name or number" when it is not open for that.
std::uint64_t bytes_written(int channel);
/// Of those, the bytes handed to the host so far: a reader of the file finds them there.
std::uint64_t bytes_on_host(int channel);
/// A new descriptor reading the file open on `channel` (through /proc/self/fd), for a
/// reader beside the channel's own work; -1 where it cannot be had. The caller closes it.
int open_beside(int channel);
/// Closes every channel without ever failing: for the fatal report and program starts,
/// which must not be stopped by a second error. Buffered bytes are still written.
void close_all_channels_quietly() noexcept;

// The channel table behind these operations: one host file per channel, with its mode
// and its own buffer. Only the record layer's own modules (the format, the file
// operations, the views and the bulk copy) use it, and the tests and benchmarks that
// look inside them; it stands here because this module's source is where the table
// lives.
namespace record_io {

inline constexpr int kFirstChannel = 1;
inline constexpr int kLastChannel = 255;
/// Large enough that a job of 100,000 cuts costs few system calls.
inline constexpr std::size_t kBufferSize = 64 * 1024;
/// Bytes every channel's buffer has past kBufferSize, never part of a file: the copies
/// of a short field between two buffers move it in whole 32-byte blocks wherever it
/// stands, instead of testing for the buffer's end at every field.
inline constexpr std::size_t kBufferPadding = 32;
/// Bytes of a new copy handed to the host between two starts of its write-back.
inline constexpr std::size_t kWritebackStep = 1 << 20;

struct Channel {
  int fd = -1;
  FileMode mode = FileMode::reading;
  FileUse use = FileUse::record_file;
  dev_t device = 0;
  ino_t inode = 0;
  std::unique_ptr<char[]> buffer;  // kBufferSize + kBufferPadding bytes, kept from one opening to the next
  // Reading: buffer[position, length) are bytes not yet read. Writing: buffer[0, length)
  // are bytes not yet handed to the host.
  std::size_t position = 0;
  std::size_t length = 0;
  bool data_ended = false;        // reading: the host end or a 1Ah byte has been met
  bool truncate_pending = false;  // appending over an end mark: cut the file there first
  off_t truncate_at = 0;
  bool cut_at_close = false;  // a work file written over in place: cut after its last byte
  std::size_t unpaced = 0;    // a new copy: bytes handed over since its write-back started
  std::uint64_t handed = 0;   // writing: bytes handed to the host since the open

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

/// Hands the bytes in the write buffer to the host. On failure the channel is closed
/// first and the system's message thrown ("Disk full" for a short write).
void flush(Channel& channel);

/// put_bytes for bytes that do not fit what is left of the buffer: the buffer goes out
/// first, and bytes of a buffer's size or more go straight to the file.
void put_large(Channel& channel, const char* bytes, std::size_t count);

/// A channel open for reading goes on at byte `offset` of its file, as after reading the
/// bytes before it: for a copy that has taken those bytes another way.
void read_on_at(Channel& channel, std::uint64_t offset);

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
