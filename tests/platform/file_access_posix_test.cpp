/*
 * Checks that the descriptor from OpenForReading and the stream from OpenForAppending both carry
 * FD_CLOEXEC, so programs started later do not inherit them.
 */
#include "platform/file_access.h"

#include <fcntl.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "TempDir.h"

using test_support::TempDir;

namespace {

TEST(FileAccess, DescriptorsCloseOnExec) {
  TempDir dir;
  const std::string path = dir.Write("data.bin", "x");
  const int fd = lf::OpenForReading(path);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  lf::CloseFile(fd);
  std::FILE* file = lf::OpenForAppending(path);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(fcntl(fileno(file), F_GETFD) & FD_CLOEXEC);
  std::fclose(file);
}

}  // namespace
