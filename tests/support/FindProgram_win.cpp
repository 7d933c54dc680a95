/*
 * Searches the Windows PATH for a program. PathVariable reads PATH as wide text, and FindProgram
 * splits it at semicolons and strips quotes around a folder. It then tries each folder with the
 * name as given and then with ".exe". The first candidate that exists and is not a folder is
 * returned as UTF-8.
 */
#include "FindProgram.h"

#include <windows.h>

#include "WideText.h"

namespace test_support {

namespace {

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring PathVariable() {
  // With a null buffer the call returns the size needed including the terminator, and the second
  // call returns the length without it, which the resize trims to.
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(L"PATH", value.data(), size));
  return value;
}

}  // namespace

std::string FindProgram(const std::string& name) {
  const std::wstring folders = PathVariable();
  const std::wstring wideName = WideFromUtf8(name);
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(L';', start);
    if (end == std::wstring::npos) end = folders.size();
    std::wstring folder = folders.substr(start, end - start);
    // start moves past the semicolon before the continue below, so an empty segment can't repeat
    // the same iteration.
    start = end + 1;
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
      folder = folder.substr(1, folder.size() - 2);
    if (folder.empty()) continue;
    // A separator is added only when missing, so "C:\bin" and "C:\bin\" give the same candidate.
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    for (const wchar_t* suffix : {L"", L".exe"}) {
      const std::wstring candidate = folder + wideName + suffix;
      if (IsFile(candidate)) return Utf8FromWide(candidate);
    }
  }
  return std::string();
}

}  // namespace test_support
