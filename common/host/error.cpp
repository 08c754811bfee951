#include "common/host/error.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "common/host/host_path.h"

void fail(std::string_view message) { throw BasicError(message); }

namespace {

// One errno means different things to different operations, so each row names the
// actions it is for; the first row that fits the errno and the action decides.
using Actions = unsigned;

constexpr Actions of(FileAction action) { return 1u << static_cast<unsigned>(action); }

constexpr Actions kCreating = of(FileAction::open_write) | of(FileAction::open_append);
constexpr Actions kEvery = of(FileAction::open_read) | kCreating | of(FileAction::read) | of(FileAction::write) |
                           of(FileAction::remove) | of(FileAction::rename) | of(FileAction::start);
// A rename names its own refusals (a missing file or folder, a name taken, another
// drive); every other refusal of a rename is "Illegal function call".
constexpr Actions kAllButRename = kEvery & ~of(FileAction::rename);

struct ErrnoRow {
  int err;
  Actions actions;
  std::string_view message;
};

const ErrnoRow kErrnoTable[] = {
    // A missing name: the file itself when the folder is there (callers that know the
    // path tell the two apart with fail_errno_at). Creating a file can only miss its folder.
    {ENOENT, kCreating, msg::kPathNotFound},
    {ENOENT, kEvery, msg::kFileNotFound},
    {ENOTDIR, kEvery, msg::kPathNotFound},
    {ELOOP, kEvery, msg::kPathNotFound},

    // Refusals of the file system itself.
    {EACCES, kAllButRename, msg::kAccessError},
    {EPERM, kAllButRename, msg::kAccessError},
    {EROFS, kAllButRename, msg::kAccessError},
    {EISDIR, kAllButRename, msg::kAccessError},

    // Another process holds the file (a running program, a lock).
    {EAGAIN, kAllButRename, msg::kPermissionDenied},
    {EWOULDBLOCK, kAllButRename, msg::kPermissionDenied},
    {ETXTBSY, kAllButRename, msg::kPermissionDenied},
    {EBUSY, kAllButRename, msg::kPermissionDenied},

    {EMFILE, kAllButRename, msg::kTooManyFiles},
    {ENFILE, kAllButRename, msg::kTooManyFiles},

    // Creating a file fails with ENOSPC only for want of an inode or of room in the
    // folder (an existing file is emptied, which needs no room): the DOS "folder has no
    // room for another file". Wherever bytes are stored, ENOSPC is a write that stuck.
    {ENOSPC, kCreating, msg::kTooManyFiles},
    {EDQUOT, kCreating, msg::kTooManyFiles},
    {ENOSPC, kAllButRename, msg::kDiskFull},
    {EDQUOT, kAllButRename, msg::kDiskFull},
    {EFBIG, kAllButRename, msg::kDiskFull},

    {EIO, kEvery, msg::kDeviceIoError},
    // Standard output, a pipe whose reader has gone: the device refuses the write.
    {EPIPE, of(FileAction::write), msg::kDeviceIoError},
    {ENXIO, kAllButRename, msg::kDeviceUnavailable},
    {ENODEV, kAllButRename, msg::kDeviceUnavailable},
    {EXDEV, kEvery, msg::kRenameAcrossDisks},
    {EEXIST, kEvery, msg::kFileAlreadyExists},
    {ENOTEMPTY, kEvery, msg::kFileAlreadyExists},
    {ENAMETOOLONG, kEvery, msg::kBadFileName},
    {EBADF, kAllButRename, msg::kBadFileNameOrNumber},
    {ENOMEM, kEvery, msg::kOutOfMemory},
    {E2BIG, of(FileAction::start), msg::kOutOfMemory},
    {EINVAL, of(FileAction::start), msg::kIllegalFunctionCall},
    {ENOEXEC, of(FileAction::start), msg::kIllegalFunctionCall},
};

// What an errno that no row names means for each action.
std::string_view fallback_message(FileAction action) {
  switch (action) {
    case FileAction::open_read:
    case FileAction::open_write:
    case FileAction::open_append:
    case FileAction::remove: return msg::kAccessError;
    case FileAction::read:
    case FileAction::write: return msg::kDeviceIoError;
    case FileAction::rename:
    case FileAction::start: return msg::kIllegalFunctionCall;
  }
  return msg::kIllegalFunctionCall;
}

}  // namespace

std::string_view errno_message(FileAction action, int err) {
  for (const auto& row : kErrnoTable) {
    if (row.err == err && (row.actions & of(action)) != 0) return row.message;
  }
  return fallback_message(action);
}

void fail_errno(FileAction action, int err) { fail(errno_message(action, err)); }

bool parent_folder_exists(const std::string& host_path) { return is_folder(host_folder_of(host_path)); }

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
