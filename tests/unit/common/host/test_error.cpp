/*
 * Checks the way from a failed file operation to the text the user sees. An action and an errno
 * are mapped to a message, which is thrown as BasicError; where a path is known, the folder on
 * disk can change the choice. The FatalReport tests then take a message and a module name to the
 * closing report, whose layout and address are compared byte by byte. Several of the throwing
 * checks go through error_of, which hands back the message of what the lambda threw.
 */
#include "common/host/error.h"

#include <cerrno>
#include <set>
#include <string>

#include "tests/support/test_support.h"

namespace {

TEST(Error, FailThrowsTheMessage) {
  EXPECT_EQ(error_of([] { fail(msg::kDiskFull); }), "Disk full");
  try {
    fail("Out of string space");
  } catch (const BasicError& error) {
    // Both accessors must carry the full text unchanged. what() gives a C string, so it needs
    // STREQ, which compares the characters and not the pointers.
    EXPECT_EQ(error.message(), "Out of string space");
    EXPECT_STREQ(error.what(), "Out of string space");
  }
}

TEST(Error, ErrnoTable) {
  using A = FileAction;
  struct Case {
    FileAction action;
    int err;
    std::string_view message;
  };
  // The action decides as much as the errno does. ENOSPC, for one, gives kTooManyFiles on
  // open_write, kDiskFull on write and kIllegalFunctionCall on rename, so a mapping keyed on the
  // errno alone would fail here.
  const Case cases[] = {
      {A::open_read, ENOENT, msg::kFileNotFound},
      {A::remove, ENOENT, msg::kFileNotFound},
      {A::rename, ENOENT, msg::kFileNotFound},
      {A::start, ENOENT, msg::kFileNotFound},
      {A::open_write, ENOENT, msg::kPathNotFound},  // creating a file can only miss its folder
      {A::open_append, ENOENT, msg::kPathNotFound},
      {A::open_read, ENOTDIR, msg::kPathNotFound},
      {A::rename, ENOTDIR, msg::kPathNotFound},
      {A::open_read, EACCES, msg::kAccessError},
      {A::open_write, EPERM, msg::kAccessError},
      {A::open_write, EROFS, msg::kAccessError},
      {A::open_write, EISDIR, msg::kAccessError},
      {A::remove, EACCES, msg::kAccessError},
      {A::open_read, EAGAIN, msg::kPermissionDenied},
      {A::open_write, EWOULDBLOCK, msg::kPermissionDenied},
      {A::open_write, ETXTBSY, msg::kPermissionDenied},
      {A::remove, EBUSY, msg::kPermissionDenied},
      {A::open_read, EMFILE, msg::kTooManyFiles},
      {A::open_write, ENFILE, msg::kTooManyFiles},
      {A::open_write, ENOSPC, msg::kTooManyFiles},  // no room for another folder entry
      {A::open_append, EDQUOT, msg::kTooManyFiles},
      {A::write, ENOSPC, msg::kDiskFull},
      {A::write, EDQUOT, msg::kDiskFull},
      {A::write, EFBIG, msg::kDiskFull},
      {A::read, EIO, msg::kDeviceIoError},
      {A::write, EIO, msg::kDeviceIoError},
      {A::write, EPIPE, msg::kDeviceIoError},  // standard output, a pipe nobody reads
      {A::rename, EXDEV, msg::kRenameAcrossDisks},
      {A::rename, EEXIST, msg::kFileAlreadyExists},
      {A::rename, ENOTEMPTY, msg::kFileAlreadyExists},
      {A::open_read, ENAMETOOLONG, msg::kBadFileName},
      {A::start, ENOMEM, msg::kOutOfMemory},
      {A::start, E2BIG, msg::kOutOfMemory},
      {A::open_read, ENXIO, msg::kDeviceUnavailable},
      {A::read, EBADF, msg::kBadFileNameOrNumber},
      {A::start, EINVAL, msg::kIllegalFunctionCall},
      {A::start, ENOEXEC, msg::kIllegalFunctionCall},
      // A rename names its own refusals; every other one is "Illegal function call".
      {A::rename, EACCES, msg::kIllegalFunctionCall},
      {A::rename, EPERM, msg::kIllegalFunctionCall},
      {A::rename, EROFS, msg::kIllegalFunctionCall},
      {A::rename, EBUSY, msg::kIllegalFunctionCall},
      {A::rename, ENOSPC, msg::kIllegalFunctionCall},
      {A::rename, EDQUOT, msg::kIllegalFunctionCall},
      {A::rename, EMLINK, msg::kIllegalFunctionCall},
      {A::rename, EINVAL, msg::kIllegalFunctionCall},
      {A::rename, EIO, msg::kDeviceIoError},
      {A::rename, ENAMETOOLONG, msg::kBadFileName},
      // Opening refuses for any other reason with "Path/File access error".
      {A::open_read, EINVAL, msg::kAccessError},
      {A::open_write, EINVAL, msg::kAccessError},
      {A::write, EINVAL, msg::kDeviceIoError},
      // What no row names: the message that fits the action.
      {A::open_read, EPROTO, msg::kAccessError},
      {A::remove, EPROTO, msg::kAccessError},
      {A::read, EPROTO, msg::kDeviceIoError},
      {A::write, EPROTO, msg::kDeviceIoError},
      {A::rename, EPROTO, msg::kIllegalFunctionCall},
      {A::start, EPROTO, msg::kIllegalFunctionCall},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errno_message(c.action, c.err), c.message)
        << "action " << static_cast<int>(c.action) << " errno " << c.err;
    // The throwing wrapper gets the same pair as the plain lookup, so the two cannot drift apart.
    EXPECT_EQ(error_of([&] { fail_errno(c.action, c.err); }), c.message);
  }
}

class ErrorAtPath : public InScratchFolder {};

TEST_F(ErrorAtPath, MissingFolderIsPathNotFound) {
  std::filesystem::create_directory("here");
  // ENOENT alone cannot tell a missing file from a missing folder, so the folder itself decides:
  // here/ exists, hence it is the file that is missing.
  EXPECT_EQ(error_of([] { fail_errno_at(FileAction::open_read, ENOENT, "here/x.dat"); }), msg::kFileNotFound);
  // A bare name has the current folder as its parent, and that one exists.
  EXPECT_EQ(error_of([] { fail_errno_at(FileAction::open_read, ENOENT, "x.dat"); }), msg::kFileNotFound);
  // gone/ was never created, so the same action and errno that the table maps to kFileNotFound now
  // yield kPathNotFound.
  EXPECT_EQ(error_of([] { fail_errno_at(FileAction::open_read, ENOENT, "gone/x.dat"); }), msg::kPathNotFound);
  EXPECT_EQ(error_of([] { fail_errno_at(FileAction::remove, ENOENT, "gone/x.dat"); }), msg::kPathNotFound);
  // A missing folder does not override an errno with a meaning of its own: EACCES keeps its
  // message from the table.
  EXPECT_EQ(error_of([] { fail_errno_at(FileAction::open_read, EACCES, "gone/x.dat"); }), msg::kAccessError);
  EXPECT_TRUE(parent_folder_exists("here/x.dat"));
  // The parent here is the root folder, which must not be taken for an empty name that does not
  // exist.
  EXPECT_TRUE(parent_folder_exists("/x.dat"));
  EXPECT_FALSE(parent_folder_exists("gone/x.dat"));
}

// hhhh:hhhh in upper-case hexadecimal digits.
bool is_code_position(std::string_view text) {
  // The length has to be tested first, since text[4] may be read only once the view is known to
  // reach that far.
  if (text.size() != 9 || text[4] != ':') return false;
  for (std::size_t i = 0; i < 9; ++i) {
    if (i == 4) continue;
    const char c = text[i];
    // Lower-case digits are refused, so 811C:9DC5 passes and 811c:9dc5 does not.
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

TEST(FatalReport, BytesForBothModules) {
  for (std::string_view module : {"TALVENOR", "ELVOR038"}) {
    for (std::string_view message : {msg::kFileNotFound, msg::kInputPastEnd, msg::kDiskFull}) {
      const std::string text = fatal_report_text(message, module);
      const std::string expected_start =
          "\r\n" + std::string(message) + " in line No line number in module " + std::string(module) + " at address ";
      // Nine characters for the address and two for the closing line break. This is an ASSERT
      // because substr below throws when its start lies beyond the end of a text that came out too
      // short.
      ASSERT_EQ(text.size(), expected_start.size() + 9 + 2) << text;
      EXPECT_EQ(text.substr(0, expected_start.size()), expected_start);
      EXPECT_TRUE(is_code_position(std::string_view(text).substr(expected_start.size(), 9))) << text;
      EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
      EXPECT_EQ(text, fatal_report_text(message, module)) << "the address must not change between runs";
    }
  }
}

TEST(FatalReport, KnownBytes) {
  // The address is the FNV-1a hash of the message, upper half : lower half.
  EXPECT_EQ(fatal_report_text("", "TALVENOR"),
            "\r\n in line No line number in module TALVENOR at address 811C:9DC5\r\n");
  // One round: 811C9DC5 xor 61 (the letter a) is 811C9DA4, and multiplying by the 32-bit FNV prime
  // leaves E40C292C.
  EXPECT_EQ(fatal_report_text("a", "ELVOR038"),
            "\r\na in line No line number in module ELVOR038 at address E40C:292C\r\n");
}

TEST(FatalReport, MessagesGetDifferentAddresses) {
  std::set<std::string> addresses;
  const std::string_view messages[] = {msg::kFileNotFound,    msg::kPathNotFound, msg::kInputPastEnd,
                                       msg::kFileAlreadyOpen, msg::kDiskFull,     msg::kBadFileName};
  for (auto message : messages) {
    const std::string text = fatal_report_text(message, "TALVENOR");
    // The text ends in nine address characters and a two-character line break, so the address
    // starts eleven from the end.
    addresses.insert(text.substr(text.size() - 11, 9));
  }
  // A set drops duplicates, so the sizes agree only if no two messages share an address.
  EXPECT_EQ(addresses.size(), std::size(messages));
}

}  // namespace
