/*
 * Carries out the StableStorage calls with POSIX file calls: writes loop until every byte lands,
 * and fdatasync and fsync are retried while a signal interrupts them.
 */
#include "platform/stable_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace lf {

namespace {

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write would loop forever, so it fails like an error.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool DataSync(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

bool StableStorage::SyncData(int fd) { return DataSync(fd); }

bool StableStorage::WriteNew(const std::string& path, const std::string& bytes) {
  // O_EXCL makes creation fail when the path exists, so WriteNew never overwrites a file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, bytes) && DataSync(fd);
  // close runs even after a failed write or sync, and its own failure also fails the call.
  return ::close(fd) == 0 && ok;
}

bool StableStorage::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool StableStorage::SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  while (::fsync(fd) != 0) {
    if (errno != EINTR) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

void StableStorage::StartWriteback(int fd, uint64_t offset, uint64_t length) {
  ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                    SYNC_FILE_RANGE_WRITE);
}

}  // namespace lf
