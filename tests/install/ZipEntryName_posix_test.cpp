// The zip entry name rules that are Linux's: the code page table checked against Python's own
// codec (a Windows test process cannot run the Linux python3), and the names Linux holds.
#include "install/ZipEntryName.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

// Every byte against Python's own code page 437 codec.
TEST(ZipEntryNameTest, Ibm437MatchesAnIndependentTable) {
  FILE* p = popen(
      "python3 -c \"import sys; sys.stdout.buffer.write("
      "bytes(range(256)).decode('cp437').encode('utf-8'))\" 2>/dev/null",
      "r");
  ASSERT_NE(p, nullptr);
  std::string expected;
  char chunk[512];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, p)) > 0;) expected.append(chunk, n);
  if (pclose(p) != 0) GTEST_SKIP() << "python3 is not available";
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(lf::zip_name::Ibm437ToUtf8(all), expected);
}

// Windows' refusals are no rule here: every segment Split keeps is made as it is.
TEST(ZipEntryNameTest, LinuxHoldsEveryNameSplitKeeps) {
  for (const char* name : {"NUL", "com1.txt", "x.txt:stream", "trailing.", "blank ", "q?.txt",
                           "1:x", "dir./aux/x", "tab\tname"}) {
    SCOPED_TRACE(name);
    const lf::zip_name::EntryPath path = lf::zip_name::Split(name);
    ASSERT_TRUE(path.safe);
    EXPECT_TRUE(lf::zip_name::SystemHolds(path));
  }
}

}  // namespace
