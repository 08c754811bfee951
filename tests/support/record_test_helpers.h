#pragma once
// Reading whole record files field by field, for the record-file tests.

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/error.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "tests/support/test_support.h"

/// A test of record files in a folder of its own, every channel closed after it (a
/// failed expectation may leave one open for the next test).
class RecordFilesTest : public InScratchFolder {
 protected:
  void TearDown() override { close_all_channels_quietly(); }
};

/// How a reading stopped: at_end became true, or "Input past end of file".
inline const std::string kEnded = "";
inline const std::string kPastEnd(msg::kInputPastEnd);

/// What reading a file field by field until at_end gives: the fields, and the message
/// that stopped the reading early ("" when at_end became true).
struct FieldsRead {
  std::vector<std::string> fields;
  std::string stopped_by;
  bool operator==(const FieldsRead&) const = default;
};

inline FieldsRead read_all_fields(const std::string& file, int channel = 1) {
  FieldsRead read;
  open_file(file, channel, FileMode::reading);
  try {
    std::string field;
    while (!at_end(channel)) {
      read_field(channel, field);
      read.fields.push_back(field);
    }
  } catch (const BasicError& error) {
    read.stopped_by = error.message();
  }
  close_file(channel);
  return read;
}

/// The message that `body` fails with while no more than `limit` files may be open (""
/// when it does not fail). The message is read once the limit is back, since reading it
/// may itself want a file (the sanitizers' checks do).
inline std::string error_with_open_file_limit(rlim_t limit, const std::function<void()>& body) {
  struct rlimit saved {};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  struct rlimit lowered = saved;
  lowered.rlim_cur = limit;
  ::setrlimit(RLIMIT_NOFILE, &lowered);
  try {
    body();
  } catch (const BasicError& error) {
    ::setrlimit(RLIMIT_NOFILE, &saved);
    return std::string(error.message());
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  return "";
}

/// A file on a disk that is full. /dev/full is no record file (only regular files are),
/// so a regular file of this name stands in for it while a FullDisk is in scope.
/// Whether the file open on `fd` holds `expected` and nothing more, read with pread: for
/// a child process of another user, which checks what it wrote through a descriptor that
/// it got from its parent.
inline bool file_holds(int fd, const std::string& expected) {
  std::string bytes(expected.size() + 1, '\0');
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
  return got >= 0 && bytes.substr(0, static_cast<std::size_t>(got)) == expected;
}

inline constexpr const char* kFullDiskFile = "full.dat";

/// While it lives, no file may grow past `room` bytes (SIGXFSZ ignored): a write past
/// that stores what fits and then fails, as on a disk that has filled up.
class FullDisk {
 public:
  explicit FullDisk(rlim_t room) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    saved_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lowered = saved_;
    lowered.rlim_cur = room;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, saved_handler_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  struct rlimit saved_ {};
  sighandler_t saved_handler_ = SIG_DFL;
};

inline FieldsRead read_bytes_as_fields(std::string_view bytes) {
  write_bytes("input.dat", bytes);
  return read_all_fields("input.dat");
}

/// The bytes with control bytes shown as \xNN, for failure messages.
inline std::string printable(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    }
  }
  return shown;
}

inline std::string printable(const std::vector<std::string>& fields) {
  std::string shown = "[";
  for (const auto& field : fields) shown += "<" + printable(field) + ">";
  return shown + "]";
}
