#include "platform/stable_storage.h"

#include <windows.h>
#include <io.h>

#include <algorithm>

#include "platform/file_access_win.h"

namespace lf {

namespace {

bool WriteAll(HANDLE file, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0)
      return false;
    done += written;
  }
  return true;
}

}  // namespace

bool StableStorage::SyncData(int fd) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) return false;
  if (FlushFileBuffers(file)) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  // Flushing needs write access, which a descriptor opened for reading lacks. The file's
  // cached data is flushed through any handle, so a second one with write access serves; its
  // sharing lets the descriptors already open (readers, the appending writer) stay as they are.
  const HANDLE writable =
      ReOpenFile(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (writable == INVALID_HANDLE_VALUE) return false;
  const bool ok = FlushFileBuffers(writable) != 0;
  CloseHandle(writable);
  return ok;
}

bool StableStorage::WriteNew(const std::string& path, const std::string& bytes) {
  std::wstring wide;
  if (!WidePath(path, wide)) return false;
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool ok = WriteAll(file, bytes) && FlushFileBuffers(file);
  return CloseHandle(file) && ok;
}

bool StableStorage::Rename(const std::string& from, const std::string& to) {
  std::wstring wideFrom, wideTo;
  if (!WidePath(from, wideFrom) || !WidePath(to, wideTo)) return false;
  return MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Windows has no call that syncs a folder's entries; Rename asks for a written-through move,
// which returns only once the rename is on the disk.
bool StableStorage::SyncFolder(const std::string& /*folder*/) { return true; }

// Windows has no call that starts a file's writeback without waiting for it.
void StableStorage::StartWriteback(int /*fd*/, uint64_t /*offset*/, uint64_t /*length*/) {}

}  // namespace lf
