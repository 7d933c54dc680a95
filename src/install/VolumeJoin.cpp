#include "install/VolumeJoin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "install/UncompressMessages.h"
#include "platform/unique_fd.h"

using lf::UniqueFd;

namespace lf::volume_join {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string Reason(const std::string& prefix, const std::string& path, int err) {
  return prefix + path + " (" + std::strerror(err) + ")";
}

// Copies the whole of `in` to `out` from `offset` on. The kernel copies without a trip through
// user memory when it can; the fallback streams through one buffer.
bool CopyAll(int in, int out, off_t offset, const std::function<void()>& checkpoint, int* err) {
  constexpr size_t kChunk = 8 << 20;
  off_t at = offset;
  bool kernelCopy = true;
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
      if (w <= 0) {
        *err = w < 0 ? errno : ENOSPC;
        return false;
      }
      done += w;
      at += w;
    }
  }
}

}  // namespace

std::vector<std::string> Collect(const std::string& archive) {
  const size_t dot = archive.rfind('.');
  const size_t slash = archive.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      archive.compare(dot, std::string::npos, ".001") != 0) {
    return {archive};
  }
  std::vector<std::string> volumes{archive};
  const std::string base = archive.substr(0, dot);
  for (int n = 2;; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%03d", n);
    const std::string volume = base + suffix;
    if (!Exists(volume)) break;
    volumes.push_back(volume);
  }
  return volumes;
}

Result Join(const std::vector<std::string>& volumes, const std::function<void()>& checkpoint,
            std::string* error) {
  if (volumes.size() < 2) return Result::kNothingToJoin;

  // Appending is done at explicit offsets: the kernel copy refuses descriptors opened for
  // appending.
  UniqueFd first(::open(volumes[0].c_str(), O_WRONLY | O_CLOEXEC));
  if (first.Get() < 0) {
    *error = Reason(uncompress_messages::kJoinOpen, volumes[0], errno);
    return Result::kFailed;
  }
  std::vector<UniqueFd> later;
  for (size_t i = 1; i < volumes.size(); ++i) {
    UniqueFd in(::open(volumes[i].c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (in.Get() < 0 || ::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      *error = Reason(uncompress_messages::kJoinOpen, volumes[i], in.Get() < 0 ? errno : EISDIR);
      return Result::kFailed;
    }
    later.push_back(std::move(in));
  }

  for (size_t i = 0; i < later.size(); ++i) {
    checkpoint();
    const off_t end = ::lseek(first.Get(), 0, SEEK_END);
    if (end < 0) {
      *error = Reason(uncompress_messages::kJoinCopy, volumes[i + 1], errno);
      return Result::kFailed;
    }
    int err = 0;
    bool copied = false;
    try {
      copied = CopyAll(later[i].Get(), first.Get(), end, checkpoint, &err);
    } catch (...) {
      (void)!::ftruncate(first.Get(), end);
      throw;
    }
    if (!copied) {
      (void)!::ftruncate(first.Get(), end);
      *error = Reason(uncompress_messages::kJoinCopy, volumes[i + 1], err);
      return Result::kFailed;
    }
    later[i].Reset();
    ::unlink(volumes[i + 1].c_str());
  }
  return Result::kJoined;
}

}  // namespace lf::volume_join
