/*
 * Windows counterpart of the same file operations, built on the C runtime's wide-character calls
 * after converting each UTF-8 path with WidePath. Both separators count, and OpenLater does not
 * check for a regular file. CopyAll positions the output once and then writes sequentially.
 */
#include "install/VolumeJoinFiles.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/file_access_win.h"

namespace lf::volume_join::files {

namespace {

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int Open(const std::string& path, int flags) {
  std::wstring wide;
  if (!WidePath(path, wide)) return -1;
  // _O_BINARY keeps the runtime from translating line ends, and _O_NOINHERIT keeps the descriptor
  // out of child processes.
  const int fd = _wopen(wide.c_str(), flags | _O_BINARY | _O_NOINHERIT);
  // Windows refuses to open a folder as a file with "access denied"; Linux's answer says more.
  if (fd < 0 && errno == EACCES && IsFolder(wide)) errno = EISDIR;
  return fd;
}

}  // namespace

const char* const kSeparators = "/\\";

bool Exists(const std::string& path) {
  std::wstring wide;
  return WidePath(path, wide) && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int OpenFirst(const std::string& path) { return Open(path, _O_WRONLY); }

int OpenLater(const std::string& path) { return Open(path, _O_RDONLY); }

int64_t SizeOf(int fd) { return _lseeki64(fd, 0, SEEK_END); }

bool CopyAll(int in, int out, int64_t offset, const std::function<void()>& checkpoint, int* err) {
  // _write writes at the output's current position, so it must first be moved to `offset`; SizeOf
  // leaves that position at the end.
  if (_lseeki64(out, offset, SEEK_SET) < 0) {
    *err = errno;
    return false;
  }
  std::vector<char> buffer(128 << 10);
  for (;;) {
    checkpoint();
    const int n = _read(in, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n < 0) {
      *err = errno;
      return false;
    }
    if (n == 0) return true;
    for (int done = 0; done < n;) {
      const int w = _write(out, buffer.data() + done, static_cast<unsigned>(n - done));
      // A write of zero bytes is taken as a full disk rather than retried.
      if (w <= 0) {
        *err = w < 0 ? errno : ENOSPC;
        return false;
      }
      done += w;
    }
  }
}

void CutBack(int fd, int64_t size) { _chsize_s(fd, size); }

void Close(int fd) { _close(fd); }

void Remove(const std::string& path) {
  std::wstring wide;
  // A path that cannot be converted is left in place without any report.
  if (WidePath(path, wide)) _wunlink(wide.c_str());
}

}  // namespace lf::volume_join::files
