/*
 * Checks that the Windows handles behind the descriptor from OpenForReading and the stream from
 * OpenForAppending lack HANDLE_FLAG_INHERIT, so child processes do not inherit them.
 */
#include "platform/file_access.h"

#include <windows.h>
#include <io.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "TempDir.h"

using test_support::TempDir;

namespace {

// Reads the inherit flag from the system handle behind a C runtime descriptor.
bool Inherited(int fd) {
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &flags));
  return flags & HANDLE_FLAG_INHERIT;
}

TEST(FileAccess, HandlesAreNotInherited) {
  TempDir dir;
  const std::string path = dir.Write("data.bin", "x");
  const int fd = lf::OpenForReading(path);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(Inherited(fd));
  lf::CloseFile(fd);
  std::FILE* file = lf::OpenForAppending(path);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(Inherited(_fileno(file)));
  std::fclose(file);
}

}  // namespace
