#include "platform/launcher.h"

#include <windows.h>
#include <shellapi.h>
#include <softpub.h>
#include <wintrust.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <utility>

#include "platform/file_access_win.h"
#include "platform/unique_fd_win.h"

namespace lf {

namespace {

std::wstring WithBackslashes(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

// The path of the open file with every link and junction resolved, in the form the shell
// takes; while the file is open, no folder on this path can be renamed or removed.
std::wstring FinalPathOf(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = GetFinalPathNameByHandleW(file, path.data(), size, FILE_NAME_NORMALIZED);
    if (length == 0) return {};
    if (length < size) {
      path.resize(length);
      break;
    }
    path.resize(length);  // the size needed, terminator included
  }
  if (StartsWith(path, L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (StartsWith(path, L"\\\\?\\") && path.size() >= 6 && path[5] == L':') return path.substr(4);
  return path;
}

// The path without its last component, as the shell's PathRemoveFileSpec gives it: a drive's
// root keeps its "\".
std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return {};
  if (slash == 0 || (slash == 2 && path[1] == L':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string HexCode(unsigned long code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", code);
  return text;
}

// The system's text for `error` with its code: "Access is denied. (0x00000005)".
std::string SystemText(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  const std::string code = "(" + HexCode(error) + ")";
  return text.empty() ? code : Utf8Of(text) + " " + code;
}

SignatureVerdict VerdictOf(LONG result) {
  switch (static_cast<unsigned long>(result)) {
    case ERROR_SUCCESS:
      return SignatureVerdict::kValid;
    case static_cast<unsigned long>(TRUST_E_NOSIGNATURE):
    case static_cast<unsigned long>(TRUST_E_SUBJECT_FORM_UNKNOWN):
    case static_cast<unsigned long>(TRUST_E_PROVIDER_UNKNOWN):
      return SignatureVerdict::kNoSignature;
    default:
      break;
  }
  // A plain system error code, or one wrapped as an HRESULT: the file could not be read.
  if ((static_cast<unsigned long>(result) & 0xFFFF0000UL) == 0 ||
      HRESULT_FACILITY(result) == FACILITY_WIN32) {
    return SignatureVerdict::kUnreadable;
  }
  return SignatureVerdict::kBadSignature;
}

// The generic Authenticode policy on the open file, with no user interface; revocation is
// checked on every certificate of the chain but its root.
LONG VerifyTrust(const std::wstring& path, HANDLE file) {
  WINTRUST_FILE_INFO fileInfo{};
  fileInfo.cbStruct = sizeof fileInfo;
  fileInfo.pcwszFilePath = path.c_str();
  fileInfo.hFile = file;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const HWND noUser = static_cast<HWND>(INVALID_HANDLE_VALUE);
  const LONG result = WinVerifyTrust(noUser, &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(noUser, &action, &data);
  return result;
}

// The shell's default verb on `file` in `folder` (none: no working folder), without waiting
// for what it starts and without any message box of its own. 0, or the system's error.
DWORD ShellOpen(const std::wstring& file, const std::wstring& folder, int show) {
  const ComApartment com;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = nullptr;
  info.lpFile = file.c_str();
  info.lpParameters = L"";
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = show;
  if (ShellExecuteExW(&info)) return 0;
  const DWORD error = GetLastError();
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

}  // namespace

struct CheckedTarget::State {
  UniqueHandle file;
  std::wstring path;  // the final path of the open file
};

CheckedTarget::CheckedTarget() = default;
CheckedTarget::~CheckedTarget() = default;
CheckedTarget::CheckedTarget(CheckedTarget&& other) noexcept = default;
CheckedTarget& CheckedTarget::operator=(CheckedTarget&& other) noexcept = default;

SignatureVerdict CheckedTarget::Check(const std::string& path,
                                      const std::string& /*publisherKeyPem*/) {
  held_.reset();
  std::wstring wide;
  SignatureVerdict verdict = SignatureVerdict::kUnreadable;
  unsigned long code = 0;
  auto held = std::make_unique<State>();
  if (!WidePath(path, wide) || wide.empty()) {
    code = ERROR_INVALID_NAME;
  } else {
    wide = WithBackslashes(wide);
    // Read sharing only: until the start, nobody writes, replaces, renames or removes it.
    held->file.Reset(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held->file.Valid()) {
      code = GetLastError();
    } else if (GetFileType(held->file.Get()) != FILE_TYPE_DISK) {
      code = ERROR_INVALID_FUNCTION;
    } else {
      held->path = FinalPathOf(held->file.Get());
      if (held->path.empty()) held->path = wide;
      const LONG result = VerifyTrust(held->path, held->file.Get());
      verdict = VerdictOf(result);
      code = static_cast<unsigned long>(result);
    }
  }
  reason_ = SignatureVerdictText(verdict);
  if (verdict == SignatureVerdict::kValid) {
    held_ = std::move(held);
  } else {
    reason_ += ", " + HexCode(code);
  }
  return verdict;
}

bool CheckedTarget::Held() const { return held_ != nullptr; }

StartReport CheckedTarget::Start(const DocumentOpener& /*openDocument*/) {
  if (!held_) return {StartOutcome::kNotVerified, reason_};
  // The file stays held until the shell has started it, then goes with `held`.
  const std::unique_ptr<State> held = std::move(held_);
  const DWORD error = ShellOpen(held->path, FolderOf(held->path), SW_SHOW);
  if (error != 0) return {StartOutcome::kFailed, SystemText(error)};
  return {StartOutcome::kStarted, {}};
}

bool OpenWithDefaultApp(const std::string& path) {
  std::wstring wide;
  if (path.empty() || !WidePath(path, wide)) return false;
  wide = WithBackslashes(wide);
  // A relative path is made absolute, so it can never be read as a URL or a command.
  std::wstring absolute(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(absolute.size());
    const DWORD length = GetFullPathNameW(wide.c_str(), size, absolute.data(), nullptr);
    if (length == 0) return false;
    if (length < size) {
      absolute.resize(length);
      break;
    }
    absolute.resize(length);
  }
  return ShellOpen(absolute, {}, SW_SHOWNORMAL) == 0;
}

}  // namespace lf
