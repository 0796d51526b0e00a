// The one table from host error numbers to DOS errors.
#include "dosutil/dos_error_posix.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "dosutil/dos_types.h"

namespace {

// EIO and EPROTO have no case in the switch, so their rows test its default. A host error moved to
// another DOS error in the switch must be moved here too, or its row fails.
TEST(DosErrorTest, HostErrorsMapToTheirDosErrors) {
  struct Row {
    int host;
    // Printed on failure, since the macro has become a bare number by then.
    const char* name;
    int dos;
  } rows[] = {
      {0, "none", 0},
      {ENOENT, "ENOENT", kErrFileNotFound},
      {ENOTDIR, "ENOTDIR", kErrPathNotFound},
      {ENAMETOOLONG, "ENAMETOOLONG", kErrPathNotFound},
      {ELOOP, "ELOOP", kErrPathNotFound},
      {EMFILE, "EMFILE", kErrTooManyOpen},
      {ENFILE, "ENFILE", kErrTooManyOpen},
      {EACCES, "EACCES", kErrAccessDenied},
      {EPERM, "EPERM", kErrAccessDenied},
      {EEXIST, "EEXIST", kErrAccessDenied},
      {ENOTEMPTY, "ENOTEMPTY", kErrAccessDenied},
      {EISDIR, "EISDIR", kErrAccessDenied},
      {EBADF, "EBADF", kErrInvalidHandle},
      {ENOMEM, "ENOMEM", kErrNoMemory},
      {EXDEV, "EXDEV", kErrNotSameDevice},
      {EROFS, "EROFS", kErrWriteProtect},
      {ENOMEDIUM, "ENOMEDIUM", kErrNotReady},
      {ESPIPE, "ESPIPE", kErrSeek},
      {ETXTBSY, "ETXTBSY", kErrSharing},
      {ENOSPC, "ENOSPC", kErrDiscFull},
      {EDQUOT, "EDQUOT", kErrDiscFull},
      {EFBIG, "EFBIG", kErrDiscFull},
      {EINVAL, "EINVAL", kErrInvalidFunction},
      {EIO, "EIO", kErrGeneralFailure},
      {EPROTO, "EPROTO (anything else)", kErrGeneralFailure},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all the wrong rows.
  for (const Row& row : rows) {
    EXPECT_EQ(dos_error_from_errno(row.host), row.dos) << row.name;
  }
}

}  // namespace
