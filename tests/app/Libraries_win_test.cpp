// What the program's process set-up changes on Windows: a library is no longer loaded by its
// bare name from the program's folder or the working folder (where a download folder's files
// could stand in for it), and a drive without its medium fails calls instead of asking.
#include "app/Libraries.h"

#include <windows.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "WideText.h"

using test_support::TempDir;
using test_support::WideFromUtf8;

namespace fs = std::filesystem;

namespace {

const std::wstring kLibrary = WideFromUtf8(LF_PLANTED_LIBRARY);

fs::path ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, length)).parent_path();
}

// Whether the bare name loads; the library is released again at once.
bool LoadsByName(const std::wstring& name) {
  const HMODULE module = LoadLibraryW(name.c_str());
  if (!module) return false;
  FreeLibrary(module);
  return true;
}

// The process-wide set-up cannot be undone: this is the only case that makes a Libraries.
TEST(LibrariesTest, NamedLibrariesComeOnlyFromTheSystemFolderAfterTheSetUp) {
  ASSERT_TRUE(fs::exists(ProgramFolder() / kLibrary)) << "built beside the test program";
  TempDir working;
  const std::wstring inWorking = L"lf_planted_in_working_folder.dll";
  fs::copy_file(ProgramFolder() / kLibrary, working.Path() / inWorking);
  wchar_t previous[MAX_PATH];
  const DWORD previousLength = GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(working.Path().wstring().c_str()));

  struct Case {
    const char* where;
    std::wstring name;
  };
  const Case cases[] = {{"the program's folder", kLibrary}, {"the working folder", inWorking}};
  for (const Case& c : cases)
    EXPECT_TRUE(LoadsByName(c.name)) << "before the set-up, from " << c.where;

  const Libraries libraries;
  for (const Case& c : cases) {
    EXPECT_FALSE(LoadsByName(c.name)) << "after the set-up, from " << c.where;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << c.where;
  }
  // A library named by its whole path is still the caller's choice.
  EXPECT_TRUE(LoadsByName((ProgramFolder() / kLibrary).wstring()));
  EXPECT_NE(GetErrorMode() & SEM_FAILCRITICALERRORS, 0u);

  SetCurrentDirectoryW(std::wstring(previous, previousLength).c_str());
}

}  // namespace
