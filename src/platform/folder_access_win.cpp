#include "platform/folder_access.h"

#include <windows.h>

#include <atomic>

#include "platform/file_access_win.h"

namespace lf {

namespace {

// A few names in case a probe of another process stands there with the same number.
constexpr int kProbeNames = 8;

std::wstring ProbeName(int attempt) {
  static std::atomic<unsigned> counter{0};
  return L"lanternfly-probe-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter++) + L"-" + std::to_wstring(attempt) + L".tmp";
}

}  // namespace

bool CanWriteInFolder(const std::string& folder) {
  std::wstring wide;
  if (folder.empty() || !WidePath(folder, wide)) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return false;
  if (wide.back() != L'\\' && wide.back() != L'/') wide += L'\\';
  for (int attempt = 0; attempt < kProbeNames; ++attempt) {
    // Deleted by the system when the handle closes, even if the process ends first.
    const HANDLE probe = CreateFileW(
        (wide + ProbeName(attempt)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      CloseHandle(probe);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

}  // namespace lf
