/*
 * Windows side of the application paths: the home, data and program-name lookups, and MakeFolders,
 * which creates a folder path one component at a time. MakeFolders converts the UTF-8 path to
 * UTF-16 and skips the root found by RootLength. It then calls MakeFolder on each prefix that ends
 * at a separator, so each parent exists before its child is made, and finally checks that the
 * whole path is a folder. MakeFolder turns Windows' errors into errno values the way Linux would
 * report them.
 */
#include "platform/app_paths.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_access_win.h"

namespace lf {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveAt(const std::wstring& path, size_t at) {
  return path.size() >= at + 2 && path[at + 1] == L':' &&
         ((path[at] >= L'A' && path[at] <= L'Z') || (path[at] >= L'a' && path[at] <= L'z'));
}

// Where `count` components from `from` end.
size_t AfterComponents(const std::wstring& path, size_t from, int count) {
  size_t at = from;
  for (int i = 0; i < count; ++i) {
    // Steps over the separator that ended the previous component. For \\server\share\a, starting
    // at 2 with count 2, this stops at 8 and then at 14.
    if (i > 0 && at < path.size()) ++at;
    while (at < path.size() && !IsSeparator(path[at])) ++at;
  }
  return at;
}

// The part of `path` that names no folder to create: "C:\", "C:", "\", "\\server\share",
// "\\?\C:\", "\\?\UNC\server\share".
size_t RootLength(const std::wstring& path) {
  size_t at = 0;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    if (path.size() < 4 || (path[2] != L'?' && path[2] != L'.') || !IsSeparator(path[3]))
      return AfterComponents(path, 2, 2);
    if (path.size() >= 8 &&
        CompareStringOrdinal(path.c_str() + 4, 3, L"UNC", 3, TRUE) == CSTR_EQUAL &&
        IsSeparator(path[7]))
      return AfterComponents(path, 8, 2);
    if (!IsDriveAt(path, 4)) return AfterComponents(path, 4, 1);
    at = 4;
  }
  // Examples: "C:\a\b" gives 3 and "\\?\C:\x" gives 7.
  if (IsDriveAt(path, at)) at += 2;
  if (at < path.size() && IsSeparator(path[at])) ++at;
  return at;
}

std::string WithoutTrailingSeparator(std::string path) {
  const size_t keep = path.size() >= 2 && path[1] == ':' ? 3 : 1;  // a drive's root keeps its "\"
  while (path.size() > keep && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

std::string ShellFolder(int folder) {
  wchar_t path[MAX_PATH];
  if (SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return {};
  return Utf8Of(path);
}

std::wstring EnvironmentValue(const wchar_t* name) {
  std::wstring value(64, L'\0');
  for (;;) {
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // Zero comes back for a missing variable and for an empty one; either gives an empty result,
    // so HomeDir falls back to the shell folder.
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // the size needed, terminator included
  }
}

bool IsFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// One folder whose parent is there. Windows answers a file in the way with "exists" and a path
// through a file with "not found"; Linux says ENOTDIR to both, and so do we.
bool MakeFolder(const std::wstring& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
  const DWORD error = GetLastError();
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  // A parent that is a file fails here when the loop in MakeFolders reaches that parent's own
  // prefix, before any child under it is tried. So a path through a file also reports ENOTDIR.
  if (attributes != INVALID_FILE_ATTRIBUTES && !IsFolder(attributes)) {
    errno = ENOTDIR;
    return false;
  }
  if (IsFolder(attributes) || error == ERROR_ALREADY_EXISTS) return true;
  errno = ErrnoOf(error);
  return false;
}

}  // namespace

std::string HomeDir() {
  const std::wstring profile = EnvironmentValue(L"USERPROFILE");
  if (!profile.empty()) return Utf8Of(profile);
  return ShellFolder(CSIDL_PROFILE);
}

bool MakeFolders(const std::string& path, unsigned /*mode*/) {
  std::wstring wide;
  if (!WidePath(path, wide)) return false;
  if (wide.empty()) {
    errno = ENOENT;
    return false;
  }
  const size_t root = RootLength(wide);
  for (size_t end = root; end < wide.size(); ++end) {
    end = std::min(wide.find_first_of(L"\\/", end), wide.size());
    // With "C:\a\b" the root is 3: the loop makes "C:\a" at end 4 and "C:\a\b" at end 6.
    if (end == root || IsSeparator(wide[end - 1])) continue;  // no name between two separators
    if (!MakeFolder(wide.substr(0, end))) return false;
  }
  // Checks the whole path even when the loop made nothing, as with a bare root "C:\".
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    errno = ErrnoOf(GetLastError());
    return false;
  }
  if (!IsFolder(attributes)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

std::string UserDataDir() { return WithoutTrailingSeparator(ShellFolder(CSIDL_COMMON_APPDATA)); }

std::string ExecutableBaseName() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
    // Gives a fixed name when the module path cannot be read.
    if (length == 0) return "lanternfly";
    if (length < size) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
  const size_t slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of(L'.');
  // dot > 0 keeps a name that starts with its only dot whole; "C:\bin\tool.exe" gives "tool".
  if (dot != std::wstring::npos && dot > 0) name.resize(dot);
  return Utf8Of(name);
}

}  // namespace lf
