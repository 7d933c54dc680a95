#include "app/Libraries.h"

#include <windows.h>

void Libraries::SetUpSystem() {
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS);
  // The program runs elevated and is mostly started from the download folder, where anybody's
  // files lie: a library named there must not be loaded in place of the system's. This covers
  // what the toolkit and the system load by name from now on. The call is missing from Windows
  // 7 without its update, so it is looked up.
  SetDllDirectoryW(L"");
  using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesCall>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
