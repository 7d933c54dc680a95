/*
 * Checks that ExecutableBaseName names the running test binary, and that MakeFolders creates each
 * missing folder along a path. MakeFolders must also succeed when the path already exists, and
 * fail with ENOTDIR when a regular file sits anywhere on the path, leaving that file untouched.
 */
#include "platform/app_paths.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_access.h"
#include "TempDir.h"

using lf::ExecutableBaseName;
using lf::MakeFolders;
using lf::PathOf;
using test_support::ReadFileText;
using test_support::TempDir;

namespace {

TEST(AppPaths, ExecutableBaseNameIsTheRunningProgram) {
  // Only the bare program name is expected, with no folder or extension.
  EXPECT_EQ(ExecutableBaseName(), "test_platform");
}

TEST(AppPaths, MakeFoldersCreatesTheMissingParentsAndRefusesAFileInTheWay) {
  TempDir dir;
  const std::string base = dir.Path().u8string();
  dir.Write("file", "not a folder");
  dir.Write("kept/file", "");
  struct Case {
    const char* path;  // below the scratch folder
    int error;         // 0: made
  };
  const Case cases[] = {
      {"/a/b/c", 0},
      {"/a/b/c", 0},  // already there
      {"/a/b/c/", 0},
      {"/a//d", 0},
      {"/kept/new/deeper", 0},
      {"/gr\xc3\xbc\xc3\x9f"
       "e/\xe6\x97\xa5\xe6\x9c\xac",
       0},
      {"/file", ENOTDIR},
      {"/file/sub", ENOTDIR},
      {"/kept/file/sub/deeper", ENOTDIR},
  };
  for (const Case& row : cases) {
    const std::string path = base + row.path;
    SCOPED_TRACE(path);
    // errno is cleared so that a code left by an earlier call cannot pass for MakeFolders' answer,
    // and it is copied at once before another call can change it.
    errno = 0;
    const bool made = MakeFolders(path, 0755);
    const int error = errno;
    EXPECT_EQ(made, row.error == 0);
    if (row.error) {
      EXPECT_EQ(error, row.error) << std::strerror(error);
    } else {
      EXPECT_TRUE(std::filesystem::is_directory(PathOf(path)));
    }
  }
  // The refused creation must not have replaced or rewritten the file in the way.
  EXPECT_EQ(ReadFileText(dir.File("file")), "not a folder");
}

}  // namespace
