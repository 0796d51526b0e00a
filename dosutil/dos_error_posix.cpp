/*
 * Looks only at the number it is handed and never reads errno itself, so a caller passes the value
 * before another host call can overwrite it.
 */
#include "dosutil/dos_error_posix.h"

#include <cerrno>

#include "dosutil/dos_types.h"

int dos_error_from_errno(int host_errno) {
  switch (host_errno) {
    case 0:
      return 0;
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyOpen;
    case EACCES:
    case EPERM:
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
    case EBUSY:
      return kErrAccessDenied;
    case EBADF:
      return kErrInvalidHandle;
    case ENOMEM:
      return kErrNoMemory;
    case EXDEV:
      return kErrNotSameDevice;
    case EROFS:
      return kErrWriteProtect;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
      return kErrNotReady;
    case ESPIPE:
    case EOVERFLOW:
      return kErrSeek;
    case ETXTBSY:
      return kErrSharing;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrDiscFull;
    case EINVAL:
      return kErrInvalidFunction;
    // Numbers without a case of their own, EIO among them, end here, so a failure is never passed
    // on as the 0 of success.
    default:
      return kErrGeneralFailure;
  }
}
