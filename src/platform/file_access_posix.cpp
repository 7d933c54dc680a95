/*
 * Implements the byte-level file calls on POSIX directly over system calls. Descriptors are opened
 * close-on-exec, reads are positional and leave the file offset alone, and streams get
 * close-on-exec from the C library's "e" mode letter.
 */
#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lf {

int OpenForReading(const std::string& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // An open interrupted by a signal is retried; any other failure returns -1 with errno as open
    // left it.
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

long long ReadAt(int fd, void* buffer, size_t length, uint64_t offset) {
  for (;;) {
    // pread64 reads at the given offset without moving the descriptor's position, so readers
    // sharing fd do not disturb each other.
    const ssize_t n = ::pread64(fd, buffer, length, static_cast<off64_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

long long SizeOf(int fd) {
  struct stat64 info {};
  if (::fstat64(fd, &info) != 0) return -1;
  return info.st_size;
}

void CloseFile(int fd) {
  if (fd >= 0) ::close(fd);
}

std::FILE* OpenStream(const std::string& path, const std::string& mode) {
  return std::fopen(path.c_str(), (mode + "e").c_str());
}

std::FILE* OpenForAppending(const std::string& path) { return OpenStream(path, "ab"); }

bool KeepFromChildren(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

bool TruncateToEmpty(std::FILE* file) {
  return std::fflush(file) == 0 && ::ftruncate(fileno(file), 0) == 0;
}

std::filesystem::path PathOf(const std::string& path) { return std::filesystem::path(path); }

}  // namespace lf
