#include "common/error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

void fail(std::string_view message) { throw BasicError(message); }

namespace {

// One errno means different things to different operations, so a row may name the
// action it is for; a row for every action follows it as the general case.
struct ErrnoRow {
  int err;
  bool any_action;
  FileAction action;
  std::string_view message;
};

constexpr ErrnoRow any(int err, std::string_view message) {
  return {err, true, FileAction::open_read, message};
}
constexpr ErrnoRow only(FileAction action, int err, std::string_view message) {
  return {err, false, action, message};
}

const ErrnoRow kErrnoTable[] = {
    // A missing name: the file itself when the folder is there (callers that know the
    // path tell the two apart with fail_errno_at). Creating a file can only miss its folder.
    only(FileAction::open_write, ENOENT, msg::kPathNotFound),
    only(FileAction::open_append, ENOENT, msg::kPathNotFound),
    any(ENOENT, msg::kFileNotFound),
    any(ENOTDIR, msg::kPathNotFound),
    any(ELOOP, msg::kPathNotFound),

    // Refusals of the file system itself.
    any(EACCES, msg::kAccessError),
    any(EPERM, msg::kAccessError),
    any(EROFS, msg::kAccessError),
    any(EISDIR, msg::kAccessError),

    // Another process holds the file (a running program, a lock).
    any(EAGAIN, msg::kPermissionDenied),
    any(EWOULDBLOCK, msg::kPermissionDenied),
    any(ETXTBSY, msg::kPermissionDenied),
    any(EBUSY, msg::kPermissionDenied),

    any(EMFILE, msg::kTooManyFiles),
    any(ENFILE, msg::kTooManyFiles),

    // Creating a file on a full disk fails for want of a folder entry or an inode: the
    // DOS "folder has no room for another file". Any other ENOSPC is a write that stuck.
    only(FileAction::open_write, ENOSPC, msg::kTooManyFiles),
    only(FileAction::open_append, ENOSPC, msg::kTooManyFiles),
    only(FileAction::open_write, EDQUOT, msg::kTooManyFiles),
    only(FileAction::open_append, EDQUOT, msg::kTooManyFiles),
    any(ENOSPC, msg::kDiskFull),
    any(EDQUOT, msg::kDiskFull),
    any(EFBIG, msg::kDiskFull),

    any(EIO, msg::kDeviceIoError),
    any(ENXIO, msg::kDeviceUnavailable),
    any(ENODEV, msg::kDeviceUnavailable),
    any(EXDEV, msg::kRenameAcrossDisks),
    any(EEXIST, msg::kFileAlreadyExists),
    any(ENOTEMPTY, msg::kFileAlreadyExists),
    any(ENAMETOOLONG, msg::kBadFileName),
    any(EBADF, msg::kBadFileNameOrNumber),
    any(ENOMEM, msg::kOutOfMemory),
    only(FileAction::start, E2BIG, msg::kOutOfMemory),
    any(EINVAL, msg::kIllegalFunctionCall),
    any(ENOEXEC, msg::kIllegalFunctionCall),
};

// What an errno that no row names means for each action.
std::string_view fallback_message(FileAction action) {
  switch (action) {
    case FileAction::open_read:
    case FileAction::open_write:
    case FileAction::open_append:
    case FileAction::remove:
      return msg::kAccessError;
    case FileAction::read:
    case FileAction::write:
      return msg::kDeviceIoError;
    case FileAction::rename:
    case FileAction::start:
      return msg::kIllegalFunctionCall;
  }
  return msg::kIllegalFunctionCall;
}

std::string parent_of(const std::string& host_path) {
  std::string path = host_path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string_view errno_message(FileAction action, int err) {
  for (const auto& row : kErrnoTable) {
    if (row.err == err && !row.any_action && row.action == action) return row.message;
  }
  for (const auto& row : kErrnoTable) {
    if (row.err == err && row.any_action) return row.message;
  }
  return fallback_message(action);
}

void fail_errno(FileAction action, int err) { fail(errno_message(action, err)); }

bool parent_folder_exists(const std::string& host_path) {
  struct stat info {};
  return ::stat(parent_of(host_path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void fail_errno_at(FileAction action, int err, const std::string& host_path) {
  if (err == ENOENT && !parent_folder_exists(host_path)) fail(msg::kPathNotFound);
  fail_errno(action, err);
}

std::string fatal_report_text(std::string_view message, std::string_view module) {
  // The DOS report names the code position of the failure; a port has none, so the
  // address is a hash of the message: the same failure always shows the same address.
  std::uint32_t hash = 2166136261u;
  for (unsigned char byte : message) {
    hash ^= byte;
    hash *= 16777619u;
  }
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", static_cast<unsigned>(hash >> 16),
                static_cast<unsigned>(hash & 0xFFFFu));
  std::string text = "\r\n";
  text += message;
  text += " in line No line number in module ";
  text += module;
  text += " at address ";
  text += address;
  text += "\r\n";
  return text;
}
