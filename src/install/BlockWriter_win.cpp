#include "install/BlockWriter.h"

#include <windows.h>
#include <io.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_access_win.h"

namespace lf {

// Straight to the file's handle, so that no descriptor's text mode can translate a byte.
bool BlockWriter::WriteAll(int fd, const char* data, size_t size) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  while (size > 0) {
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data, wanted, &written, nullptr)) {
      errno = ErrnoOf(GetLastError());
      return false;
    }
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool BlockWriter::Close(int fd) { return _close(fd) == 0; }

}  // namespace lf
