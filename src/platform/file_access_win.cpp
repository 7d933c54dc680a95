/*
 * Implements the byte-level file calls on Windows over the C runtime's descriptors. WidePath turns
 * every UTF-8 path into UTF-16 before a _wopen, and reads go through the descriptor's system
 * handle with an explicit offset. System error codes pass through ErrnoOf, so callers see errno
 * values as on POSIX. OpenStream opens a descriptor with flags derived from the fopen mode and
 * wraps it with _fdopen; PathOf converts leniently for std::filesystem.
 */
#include "platform/file_access.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/file_access_win.h"

namespace lf {

namespace {

// Without MB_ERR_INVALID_CHARS each invalid byte becomes U+FFFD.
bool ToWide(const std::string& text, DWORD flags, std::wstring& wide) {
  wide.clear();
  // An empty text is a successful empty conversion, since MultiByteToWideChar treats a zero input
  // length as an error.
  if (text.empty()) return true;
  // The API takes an int count, so a text longer than INT_MAX bytes is refused rather than cut
  // short by the cast.
  if (text.size() > static_cast<size_t>(INT_MAX)) return false;
  const int size = static_cast<int>(text.size());
  // The first call, with no buffer, asks for the number of UTF-16 units; the second fills the
  // resized string, and any other count than that is failure.
  const int length = MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<size_t>(length));
  return MultiByteToWideChar(CP_UTF8, flags, text.data(), size, wide.data(), length) == length;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

bool WidePath(const std::string& path, std::wstring& wide) {
  // A NUL inside the std::string would end the wide C string early, so the system would open a
  // shorter path than asked.
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  if (!ToWide(path, MB_ERR_INVALID_CHARS, wide)) {
    errno = EILSEQ;
    return false;
  }
  return true;
}

std::string Utf8Of(const std::wstring& wide) {
  // Empty or oversized input, like a conversion the system refuses, yields an empty string.
  if (wide.empty() || wide.size() > static_cast<size_t>(INT_MAX)) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

// Codes not listed fall to EIO; for example ERROR_SHARING_VIOLATION, from a file another handle
// holds without sharing, becomes EACCES.
int ErrnoOf(unsigned long systemError) {
  switch (systemError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

int OpenForReading(const std::string& path) {
  std::wstring wide;
  if (!WidePath(path, wide)) return -1;
  // _O_NOINHERIT matches O_CLOEXEC on POSIX, and _O_BINARY stops line-end translation so bytes
  // come back as stored.
  return _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

long long ReadAt(int fd, void* buffer, size_t length, uint64_t offset) {
  const HANDLE file = HandleOf(fd);
  if (file == INVALID_HANDLE_VALUE) return -1;
  OVERLAPPED at{};
  // The 64-bit offset is split over two DWORDs: offset 0x100000010 gives Offset 0x10 and
  // OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  // A short count is allowed, as with pread: one call reads at most 1 GiB.
  const DWORD wanted = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
  DWORD got = 0;
  // With an OVERLAPPED on a synchronous handle the read starts at its offset; a read at or past
  // the end fails with ERROR_HANDLE_EOF, which becomes 0 as pread's end of file.
  if (!ReadFile(file, buffer, wanted, &got, &at)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    errno = ErrnoOf(error);
    return -1;
  }
  return got;
}

long long SizeOf(int fd) {
  const HANDLE file = HandleOf(fd);
  LARGE_INTEGER size{};
  if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size)) return -1;
  return size.QuadPart;
}

void CloseFile(int fd) {
  if (fd >= 0) _close(fd);
}

std::FILE* OpenStream(const std::string& path, const std::string& mode) {
  // The descriptor is opened first because fopen's own letter for "not inherited" is not in
  // every system C library; _wopen shares the file for reading and writing with other
  // descriptors, and the stream keeps the descriptor's append mode.
  const bool update = mode.find('+') != std::string::npos;
  int flags = _O_NOINHERIT | (mode.find('b') != std::string::npos ? _O_BINARY : _O_TEXT);
  // Only the first letter picks access and creation, as with fopen: "r+" opens read-write without
  // creating, "w" creates and truncates, "a" creates and appends; an empty mode or any other
  // letter fails with EINVAL.
  switch (mode.empty() ? '\0' : mode[0]) {
    case 'r':
      flags |= update ? _O_RDWR : _O_RDONLY;
      break;
    case 'w':
      flags |= (update ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_TRUNC;
      break;
    case 'a':
      flags |= (update ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_APPEND;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  std::wstring wide;
  if (!WidePath(path, wide)) return nullptr;
  // The permission argument only counts when the file is created, and makes it writable.
  const int fd = _wopen(wide.c_str(), flags, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  // The stream gets the caller's mode so its text handling agrees with the descriptor's; if
  // _fdopen fails no stream owns the descriptor, so it is closed here.
  std::FILE* file = _fdopen(fd, mode.c_str());
  if (!file) _close(fd);
  return file;
}

std::FILE* OpenForAppending(const std::string& path) { return OpenStream(path, "ab"); }

bool KeepFromChildren(int fd) {
  const HANDLE handle = HandleOf(fd);
  // Clearing HANDLE_FLAG_INHERIT on the system handle is the Windows counterpart of FD_CLOEXEC.
  return handle != INVALID_HANDLE_VALUE && SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
}

bool TruncateToEmpty(std::FILE* file) {
  // Buffered writes are flushed first so they cannot reach the file after the cut to zero bytes.
  return std::fflush(file) == 0 && _chsize_s(_fileno(file), 0) == 0;
}

std::filesystem::path PathOf(const std::string& path) {
  // Never throws, unlike std::filesystem::u8path: bytes that are not UTF-8 name no file we made.
  std::wstring wide;
  // The result is ignored: with flags 0, invalid bytes become U+FFFD instead of failing the
  // conversion.
  ToWide(path, 0, wide);
  return std::filesystem::path(wide);
}

}  // namespace lf
