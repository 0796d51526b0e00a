// Short forms of one read or write call on a drive file for tests: the
// bytes moved when the call succeeded, else minus its DOS error, so that an
// expectation states both in one number.
#pragma once

#include "dosutil/drive.h"

namespace testing_support {

inline int write_n(DriveFile& f, const void* data, unsigned count) {
  unsigned done = 0;
  const int rc = f.write(data, count, &done);
  return rc != 0 ? -rc : static_cast<int>(done);
}

inline int read_n(DriveFile& f, void* buffer, unsigned count) {
  unsigned done = 0;
  const int rc = f.read(buffer, count, &done);
  return rc != 0 ? -rc : static_cast<int>(done);
}

}  // namespace testing_support
