/*
 * POSIX side of BlockWriter: writes all of a buffer, retrying interrupted and partial writes, and
 * closes the descriptor.
 */
#include "install/BlockWriter.h"

#include <unistd.h>

#include <cerrno>

namespace lf {

bool BlockWriter::WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes no bytes would loop forever, so it fails as ENOSPC.
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool BlockWriter::Close(int fd) { return ::close(fd) == 0; }

}  // namespace lf
