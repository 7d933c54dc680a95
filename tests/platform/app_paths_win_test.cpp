/*
 * Checks the Windows side of the path helpers. UserDataDir must be the ProgramData folder with no
 * trailing backslash. HomeDir must read USERPROFILE converted to UTF-8 and fall back to an
 * existing profile folder when that variable is unset. MakeFolders must accept either separator,
 * the long-path prefix and bare drive roots.
 */
#include "platform/app_paths.h"

#include <windows.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_access.h"
#include "TempDir.h"

using lf::HomeDir;
using lf::MakeFolders;
using lf::PathOf;
using lf::UserDataDir;
using test_support::TempDir;

namespace {

// Gives an empty string when the variable is unset, empty or too long; GetEnvironmentVariableW
// returns the size it needs, at least the buffer size, when the value does not fit.
std::wstring Environment(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD length = GetEnvironmentVariableW(name, value, 32768);
  return length == 0 || length >= 32768 ? std::wstring() : std::wstring(value, length);
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(PathOf(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The system's answer, not ours: %ProgramData% names the common application data folder.
TEST(AppPathsWindows, UserDataDirIsTheCommonApplicationDataFolder) {
  const std::string dir = UserDataDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir.back(), '\\');
  EXPECT_TRUE(IsFolder(dir));
  const std::wstring programData = Environment(L"ProgramData");
  ASSERT_FALSE(programData.empty());
  // The comparison ignores letter case, since the two spellings of the same folder may differ only
  // in case.
  EXPECT_EQ(CompareStringOrdinal(PathOf(dir).c_str(), -1, programData.c_str(), -1, TRUE),
            CSTR_EQUAL)
      << dir;
}

TEST(AppPathsWindows, HomeDirIsUserProfileThenTheProfileFolder) {
  const std::wstring saved = Environment(L"USERPROFILE");
  ASSERT_TRUE(SetEnvironmentVariableW(L"USERPROFILE", L"D:\\Users\\Zo\u00eb"));
  EXPECT_EQ(HomeDir(), "D:\\Users\\Zo\xc3\xab");
  ASSERT_TRUE(SetEnvironmentVariableW(L"USERPROFILE", nullptr));
  const std::string profile = HomeDir();
  // The saved value is put back before the assertions run, so a failure cannot leave USERPROFILE
  // unset for later tests.
  SetEnvironmentVariableW(L"USERPROFILE", saved.empty() ? nullptr : saved.c_str());
  ASSERT_FALSE(profile.empty());
  EXPECT_TRUE(IsFolder(profile)) << profile;
}

TEST(AppPathsWindows, MakeFoldersTakesBothSeparatorsAndKeepsTheRoot) {
  TempDir dir;
  const std::string base = dir.Path().u8string();  // "C:\...": a drive prefix
  ASSERT_EQ(base.substr(1, 2), ":\\");
  // The last two paths are a drive root with and without its backslash, and both must count as
  // folders that already exist.
  for (const std::string& path : {base + "\\a\\b", base + "/c/d\\e", "\\\\?\\" + base + "\\f\\g",
                                  base.substr(0, 3), base.substr(0, 2)}) {
    SCOPED_TRACE(path);
    errno = 0;
    EXPECT_TRUE(MakeFolders(path, 0)) << errno;
    EXPECT_TRUE(IsFolder(path));
  }
  dir.Write("file", "");
  errno = 0;
  EXPECT_FALSE(MakeFolders(base + "\\file\\sub", 0));
  EXPECT_EQ(errno, ENOTDIR);
}

}  // namespace
