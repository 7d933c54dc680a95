/*
 * Asks Windows for the normalized final path of the descriptor's handle and returns only its last
 * component as UTF-8, or an empty string when the path can't be had.
 */
#include "DescriptorName.h"

#include <io.h>
#include <windows.h>

#include <filesystem>

namespace test_support {

std::string DescriptorName(int fd) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetFinalPathNameByHandleW(handle, path, MAX_PATH * 4, FILE_NAME_NORMALIZED);
  // Zero means the call failed, and a length at or above the buffer size is the size the call
  // needs, so the path did not fit.
  if (length == 0 || length >= MAX_PATH * 4) return {};
  return std::filesystem::path(std::wstring(path, length)).filename().u8string();
}

}  // namespace test_support
