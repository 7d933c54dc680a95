/*
 * Joins files by copying each source onto the end of a first file through POSIX calls. The first
 * file is opened for writing without creating or truncating it, and each later one is opened
 * read-only and kept only if it is a regular file. CopyAll writes at an explicit offset, and
 * CutBack truncates the first file back to a saved size.
 */
#include "install/VolumeJoinFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace lf::volume_join::files {

const char* const kSeparators = "/";

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Appending is done at explicit offsets: the kernel copy refuses descriptors opened for
// appending.
int OpenFirst(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC); }

int OpenLater(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // Any non-regular file, not only a folder, is reported as EISDIR, and so is an fstat failure.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

// Seeking to the end also leaves the descriptor's position there, while CopyAll reads `in` from
// its current position.
int64_t SizeOf(int fd) { return ::lseek(fd, 0, SEEK_END); }

// The kernel copies without a trip through user memory when it can; the fallback streams
// through one buffer.
bool CopyAll(int in, int out, int64_t offset, const std::function<void()>& checkpoint, int* err) {
  constexpr size_t kChunk = 8 << 20;
  off_t at = static_cast<off_t>(offset);
  bool kernelCopy = true;
  // copy_file_range reads from and advances `in`'s own position while `at` tracks the output. So
  // when the kernel gives up part-way, the buffered loop resumes at the same place in both files.
  while (kernelCopy) {
    checkpoint();
    const ssize_t n = ::copy_file_range(in, nullptr, out, &at, kChunk, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP &&
        errno != EPERM) {
      *err = errno;
      return false;
    }
    kernelCopy = false;
  }
  std::vector<char> buffer(128 << 10);
  for (;;) {
    checkpoint();
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = errno;
      return false;
    }
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(out, buffer.data() + done, static_cast<size_t>(n - done), at);
      if (w < 0 && errno == EINTR) continue;
      // A write that takes no bytes is reported as a full disk, since retrying it would loop
      // forever.
      if (w <= 0) {
        *err = w < 0 ? errno : ENOSPC;
        return false;
      }
      done += w;
      at += w;
    }
  }
}

void CutBack(int fd, int64_t size) { (void)!::ftruncate(fd, static_cast<off_t>(size)); }

void Close(int fd) { ::close(fd); }

void Remove(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace lf::volume_join::files
