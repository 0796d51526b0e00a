/*
 * Loops on write(2) from the first byte not yet taken; an empty text makes no call at all.
 */
#include "dosutil/fd_io_posix.h"

#include <unistd.h>

#include <cerrno>

void write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
}
