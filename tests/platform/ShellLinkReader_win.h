// Windows' side of the shortcut tests: shell link files read back through the shell's own link
// object, and the user's desktop folder pointed into a test's folder while the test runs.
// Windows build only.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "WideText.h"

struct ShellLink {
  bool ok = false;
  std::string error;
  std::string target, arguments, workDir, description, iconPath;
  WORD hotkey = 0;
};

inline ShellLink ReadShellLink(const std::string& path) {
  ShellLink link;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* shell = nullptr;
  IPersistFile* file = nullptr;
  wchar_t text[4096];
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    reinterpret_cast<void**>(&shell));
  if (SUCCEEDED(result)) {
    result = shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  }
  if (SUCCEEDED(result)) {
    result = file->Load(test_support::WideFromUtf8(path).c_str(), STGM_READ);
  }
  const auto take = [&](HRESULT got, std::string& into) {
    if (FAILED(got)) result = got;
    into = SUCCEEDED(got) ? test_support::Utf8FromWide(text) : std::string();
  };
  if (SUCCEEDED(result)) {
    take(shell->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH), link.target);
    take(shell->GetArguments(text, 4096), link.arguments);
    take(shell->GetWorkingDirectory(text, MAX_PATH), link.workDir);
    take(shell->GetDescription(text, 4096), link.description);
    int icon = 0;
    take(shell->GetIconLocation(text, MAX_PATH, &icon), link.iconPath);
    if (FAILED(shell->GetHotkey(&link.hotkey))) result = E_FAIL;
  }
  link.ok = SUCCEEDED(result);
  if (!link.ok) link.error = "HRESULT " + std::to_string(static_cast<long>(result));
  if (file != nullptr) file->Release();
  if (shell != nullptr) shell->Release();
  if (SUCCEEDED(com)) CoUninitialize();
  return link;
}

// The user's desktop folder pointed at `folder` while the object lives, through the "Desktop"
// value of the user's shell folders, which the system reads for every request (a profile that
// redirects the desktop does the same). The value belongs to the whole user, not to the
// process, so one redirect at a time holds a named lock: test processes run side by side then
// never restore each other's value.
class DesktopRedirect {
 public:
  explicit DesktopRedirect(const std::string& folder) {
    mutex_ = CreateMutexW(nullptr, FALSE, L"Local\\lanternfly-test-desktop-redirect");
    const DWORD waited = mutex_ != nullptr ? WaitForSingleObject(mutex_, 120000) : WAIT_FAILED;
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return;
    locked_ = true;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) !=
        ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD size = 0;
    if (RegQueryValueExW(key_, L"Desktop", nullptr, &oldType_, nullptr, &size) == ERROR_SUCCESS) {
      old_.resize(size);
      hadOld_ = RegQueryValueExW(key_, L"Desktop", nullptr, &oldType_, old_.data(), &size) ==
                ERROR_SUCCESS;
    }
    const std::wstring value = test_support::WideFromUtf8(folder);
    ok_ = RegSetValueExW(key_, L"Desktop", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~DesktopRedirect() {
    if (key_ != nullptr) {
      if (hadOld_) {
        RegSetValueExW(key_, L"Desktop", 0, oldType_, old_.data(), static_cast<DWORD>(old_.size()));
      } else {
        RegDeleteValueW(key_, L"Desktop");
      }
      RegCloseKey(key_);
    }
    if (locked_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  DesktopRedirect(const DesktopRedirect&) = delete;
  DesktopRedirect& operator=(const DesktopRedirect&) = delete;

  bool ok() const { return ok_; }

 private:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  HANDLE mutex_ = nullptr;
  bool locked_ = false;
  HKEY key_ = nullptr;
  std::vector<BYTE> old_;
  DWORD oldType_ = 0;
  bool hadOld_ = false;
  bool ok_ = false;
};
