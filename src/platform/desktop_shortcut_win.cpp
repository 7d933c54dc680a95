/*
 * Windows side of the desktop shortcut: the desktop and download folders come from the shell, and
 * MakeDesktopShortcut writes a shell link through COM. Before touching COM it checks the program
 * path, the file name, each argument's conversion to UTF-16 and the desktop folder. It then
 * creates the link object, sets the path and arguments, and saves the link through IPersistFile.
 * Each failure returns at once through Failed with the step and the HRESULT.
 */
#include "platform/desktop_shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "platform/file_access_win.h"
#include "platform/unique_fd_win.h"

namespace lf {

namespace {

ShortcutResult Failed(ShortcutStep step, HRESULT code) {
  ShortcutResult result;
  result.failed = step;
  result.code = static_cast<long>(code);
  return result;
}

HRESULT LastError() { return HRESULT_FROM_WIN32(GetLastError()); }

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

// The running program's path; empty with the error in `error`.
std::wstring ProgramPath(HRESULT* error) {
  // GetModuleFileNameW returns the full buffer size when it truncates, so the buffer doubles until
  // a shorter length comes back.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) {
      *error = LastError();
      return {};
    }
    if (length < size) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
}

}  // namespace

const char* const kShortcutExtension = ".lnk";

std::string DesktopDir() {
  wchar_t path[MAX_PATH];
  // CSIDL_FLAG_CREATE makes the shell create the folder when it does not exist.
  const HRESULT found = SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE,
                                         nullptr, SHGFP_TYPE_CURRENT, path);
  return found == S_OK ? Utf8Of(path) : std::string();
}

std::string DownloadDir() {
  wchar_t* path = nullptr;
  std::string folder;
  if (SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path) == S_OK) folder = Utf8Of(path);
  // The path is freed on either outcome; CoTaskMemFree ignores null.
  CoTaskMemFree(path);
  return folder;
}

ShortcutResult MakeDesktopShortcut(const std::string& fileName,
                                   const std::vector<std::string>& arguments) {
  HRESULT error = S_OK;
  const std::wstring program = ProgramPath(&error);
  if (program.empty()) return Failed(ShortcutStep::kInstance, error);
  std::wstring name;
  if (!IsPlainFileName(fileName) || !WidePath(fileName, name)) {
    return Failed(ShortcutStep::kSave, E_INVALIDARG);
  }
  std::wstring args;
  for (const std::string& argument : arguments) {
    std::wstring wide;
    if (!WidePath(argument, wide)) return Failed(ShortcutStep::kSave, E_INVALIDARG);
    args += wide + L" ";
  }
  const std::string desktop = DesktopDir();
  std::wstring folder;
  if (desktop.empty() || !WidePath(desktop, folder)) {
    return Failed(ShortcutStep::kSave, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  }
  // A separator is added only when the folder does not already end in one, so it is never doubled.
  if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  const std::wstring path = folder + name;

  // Declared before link and file, so both COM references are destroyed before it.
  const ComApartment com;
  ComRef<IShellLinkW> link;
  HRESULT result =
      CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.Put());
  if (FAILED(result)) return Failed(ShortcutStep::kInstance, result);
  result = link->SetPath(program.c_str());
  // SetArguments runs only after SetPath succeeded; either failure reports kSave.
  if (SUCCEEDED(result)) result = link->SetArguments(args.c_str());
  if (FAILED(result)) return Failed(ShortcutStep::kSave, result);
  ComRef<IPersistFile> file;
  result = link->QueryInterface(IID_IPersistFile, file.Put());
  if (FAILED(result)) return Failed(ShortcutStep::kQuery, result);
  result = file->Save(path.c_str(), TRUE);
  if (FAILED(result)) return Failed(ShortcutStep::kSave, result);
  ShortcutResult made;
  made.path = Utf8Of(path);
  return made;
}

}  // namespace lf
