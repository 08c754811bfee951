// Deleting, renaming and replacing record files by their DOS names.

#include "common/records/record_file_operations.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/host/detached_close.h"
#include "common/host/dospath.h"
#include "common/host/error.h"
#include "common/records/record_channels.h"

namespace {

void (*g_replacement_check)() = nullptr;

bool stat_path(const std::string& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }

// The file that a rename or a replacement moves: it must exist, and be no folder.
struct stat existing_source(const std::string& path) {
  struct stat info {};
  if (!stat_path(path, info)) fail_errno_at(FileAction::rename, errno, path);
  if (S_ISDIR(info.st_mode)) fail(msg::kFileNotFound);
  return info;
}

// Two drive letters must be the same. A name without one is on the current drive, which
// the host does not know: then the host's own refusal (EXDEV) tells.
void check_same_drive(const HostName& from, const HostName& to) {
  if (from.drive != 0 && to.drive != 0 && from.drive != to.drive) fail(msg::kRenameAcrossDisks);
}

// rename() that never replaces: a name taken between the check and the rename must
// not be lost. File systems without RENAME_NOREPLACE fall back to the checked rename.
int rename_no_replace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool same_file(const struct stat& first, const struct stat& second) {
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The file that a replacement puts in place of a data file: a regular file under its
// own name. A link there (planted in the temporary folder, which operators may write)
// would itself be renamed into the data folder, and the data file would point wherever
// its maker chose.
struct stat replacement_source(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) fail_errno_at(FileAction::rename, errno, path);
  if (S_ISDIR(info.st_mode)) fail(msg::kFileNotFound);
  if (!S_ISREG(info.st_mode)) fail(msg::kAccessError);
  return info;
}

// An open descriptor that closes itself on every way out.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }
  /// The descriptor, which the caller now closes.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Below this size the old file is freed inside the rename in less time than a process
// takes to start.
constexpr off_t kWorthFreeingElsewhere = 1 << 20;

// The data file that a replacement is about to take the last name of, held open across
// the rename (-1 when it is not worth it, or is not there as a plain file of its own).
// Without it the kernel frees the old file's cached pages and blocks inside rename(),
// which for a cuts file of tens of megabytes is a tenth of the whole rewrite, and the
// operator waits for it before the next program starts; held, the freeing comes at its
// last close, which close_in_detached_process makes elsewhere. Opened without following
// a link and without waiting on a FIFO, and only when it is the very file looked at.
int open_file_being_replaced(const std::string& path) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) return -1;
  if (!S_ISREG(named.st_mode) || named.st_nlink != 1 || named.st_size < kWorthFreeingElsewhere) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !same_file(opened, named)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void sync_open_file(int fd) {
  // Some file systems cannot sync a folder; the rename has happened all the same.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) fail_errno(FileAction::write, errno);
}

void sync_folder(const std::string& path) {
  const OpenFile folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd() < 0) fail_errno_at(FileAction::write, errno, path);
  sync_open_file(folder.fd());
}

// The files that a deletion of `dos_name` takes. Every refusal comes before any file
// goes, so that a failed deletion leaves all of them.
std::vector<std::string> files_to_delete(std::string_view dos_name) {
  const HostFolderAndName split = split_name(dos_name);
  const std::vector<std::string> names = matching_files(split.folder, split.name);
  if (names.empty()) fail(msg::kFileNotFound);

  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const std::string& name : names) {
    std::string path = join_path(split.folder, name);
    struct stat info {};
    if (!stat_path(path, info)) continue;  // gone since the folder was listed
    if (record_io::is_open_on_a_channel(info)) fail(msg::kFileAlreadyOpen);
    if (is_read_only(info)) fail(msg::kAccessError);
    paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace

void delete_files(std::string_view dos_name) {
  for (const std::string& path : files_to_delete(dos_name)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail_errno(FileAction::remove, errno);
  }
}

void rename_file(std::string_view old_dos_name, std::string_view new_dos_name) {
  const HostName from = resolve_name(old_dos_name, false);
  const HostName to = resolve_name(new_dos_name, false);
  check_same_drive(from, to);
  const struct stat source = existing_source(from.path);
  if (!is_folder(host_folder_of(to.path))) fail(msg::kPathNotFound);
  struct stat target {};
  if (::lstat(to.path.c_str(), &target) == 0) fail(msg::kFileAlreadyExists);
  if (record_io::is_open_on_a_channel(source)) fail(msg::kFileAlreadyOpen);
  if (const int err = rename_no_replace(from.path, to.path)) fail_errno_at(FileAction::rename, err, to.path);
}

void replace_file(std::string_view temporary_dos_name, std::string_view target_dos_name) {
  // The refusals are those of the deletion of the old file and of the rename of the
  // new one that this stands for, in that order; all come before anything changes.
  const HostName to = resolve_name(target_dos_name, false);  // the target keeps its spelling
  files_to_delete(target_dos_name);
  // The deletion would also need a folder that the file system lets it change.
  const std::string target_folder = host_folder_of(to.path);
  if (::access(target_folder.c_str(), W_OK) != 0) fail_errno(FileAction::remove, errno);
  const HostName from = resolve_name(temporary_dos_name, false);
  check_same_drive(from, to);
  const struct stat source = replacement_source(from.path);
  if (record_io::is_open_on_a_channel(source)) fail(msg::kFileAlreadyOpen);
  // Last before anything changes: a run whose installation another run may now hold
  // puts no file in place.
  if (g_replacement_check != nullptr) g_replacement_check();

  // The new copy must be on the disk before its name is, or a crash could leave the
  // data file empty; the folder must be synced for the new name itself to last. The
  // copy is synced through a descriptor of the very file that was looked at.
  const OpenFile copy(::open(from.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (copy.fd() < 0 && errno == ELOOP) fail(msg::kAccessError);  // a link, put there since
  if (copy.fd() < 0) fail_errno_at(FileAction::write, errno, from.path);
  struct stat opened {};
  if (::fstat(copy.fd(), &opened) != 0) fail_errno(FileAction::write, errno);
  if (!same_file(opened, source)) fail(msg::kAccessError);
  sync_open_file(copy.fd());
  // Closed here on every failure below; given away only once the new file is in place.
  OpenFile replaced(open_file_being_replaced(to.path));
  if (::rename(from.path.c_str(), to.path.c_str()) != 0) fail_errno_at(FileAction::rename, errno, to.path);
  // Something swapped in under the copy's name in the moment before the rename has
  // become the data file: the run stops with the report instead of going on with it.
  struct stat placed {};
  if (::lstat(to.path.c_str(), &placed) != 0 || !same_file(placed, opened)) fail(msg::kAccessError);
  sync_folder(target_folder);
  close_in_detached_process(replaced.release());
}

void set_replacement_check(void (*check)()) { g_replacement_check = check; }
