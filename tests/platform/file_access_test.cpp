/*
 * Tests the portable file helpers. ReadAt reads at an absolute offset whatever came before, SizeOf
 * reports the current length, OpenForAppending creates or extends a file byte for byte while
 * readers may open it, and TruncateToEmpty empties it so later appends start at offset 0. UTF-8
 * paths must name the same file for these helpers and for std::filesystem.
 */
#include "platform/file_access.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"

using lf::CloseFile;
using lf::OpenForAppending;
using lf::OpenForReading;
using lf::PathOf;
using lf::ReadAt;
using lf::SizeOf;
using lf::TruncateToEmpty;
using test_support::ReadFileText;
using test_support::TempDir;

namespace {

// Trims the buffer to the count ReadAt returns; a negative count becomes the text "(error)", which
// no expected value equals.
std::string Read(int fd, size_t length, uint64_t offset) {
  std::string bytes(length, '\0');
  const long long n = ReadAt(fd, bytes.data(), length, offset);
  if (n < 0) return "(error)";
  bytes.resize(static_cast<size_t>(n));
  return bytes;
}

// Flushes after writing so that a separate reader descriptor sees the bytes at once.
void Append(std::FILE* file, const std::string& bytes) {
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  ASSERT_EQ(std::fflush(file), 0);
}

// Bytes that a text mode would change: CR LF pairs, a lone LF, ^Z (end of a text file on
// Windows) and a NUL.
const std::string kBytes = std::string("one\r\ntwo\n\x1a three\r\n\0end", 22);

TEST(FileAccess, BytesReadBackExactlyAtAnyOffset) {
  TempDir dir;
  const std::string path = dir.Write("data.bin", kBytes);
  const int fd = OpenForReading(path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(SizeOf(fd), static_cast<long long>(kBytes.size()));
  struct Case {
    uint64_t offset;
    size_t length;
    std::string expected;
  };
  // Out of order on purpose: the answer never depends on the last read.
  const Case cases[] = {
      {9, 4, std::string("\x1a th", 4)},
      {0, kBytes.size(), kBytes},
      {3, 2, "\r\n"},
      {18, 5, std::string("\0end", 4)},
      {kBytes.size(), 8, ""},
      {kBytes.size() + 1000, 8, ""},
      {uint64_t{1} << 40, 8, ""},
      {0, 0, ""},
  };
  // Offsets at or past the end, even 2^40, must give zero bytes rather than an error, and so must
  // a zero length.
  for (const Case& row : cases) {
    SCOPED_TRACE("offset " + std::to_string(row.offset) + ", length " + std::to_string(row.length));
    EXPECT_EQ(Read(fd, row.length, row.offset), row.expected);
  }
  CloseFile(fd);
}

TEST(FileAccess, AMissingFileIsNotOpened) {
  TempDir dir;
  errno = 0;
  EXPECT_EQ(OpenForReading(dir.File("missing.bin")), -1);
  EXPECT_EQ(errno, ENOENT);
  // Appending does not create missing parent folders.
  EXPECT_EQ(OpenForAppending(dir.File("missing/file.bin")), nullptr);
}

TEST(FileAccess, AppendingIsReadWhileOpenAndStartsAgainAfterTruncation) {
  TempDir dir;
  const std::string path = dir.File("part.bin");
  std::FILE* file = OpenForAppending(path);
  ASSERT_NE(file, nullptr);
  Append(file, kBytes);
  const int reader = OpenForReading(path);
  ASSERT_GE(reader, 0) << "the appending writer must share the file with readers";
  EXPECT_EQ(Read(reader, 100, 0), kBytes);

  ASSERT_TRUE(TruncateToEmpty(file));
  // The reader sees the emptied file through its own descriptor.
  EXPECT_EQ(SizeOf(reader), 0);
  Append(file, "\r\nnew\n");
  // The new bytes start at offset 0, not after the old length.
  EXPECT_EQ(Read(reader, 100, 0), "\r\nnew\n");
  CloseFile(reader);
  ASSERT_EQ(std::fclose(file), 0);

  file = OpenForAppending(path);
  ASSERT_NE(file, nullptr);
  Append(file, "more");
  ASSERT_EQ(std::fclose(file), 0);
  EXPECT_EQ(ReadFileText(path), "\r\nnew\nmore") << "an existing file keeps its bytes";
}

TEST(FileAccess, Utf8PathsNameTheSameFileEverywhere) {
  TempDir dir;
  const std::string name =
      "gr\xc3\xbc\xc3\x9f"
      "e \xe6\x97\xa5\xe6\x9c\xac.bin";
  // The path is joined with a forward slash.
  const std::string path = dir.Path().u8string() + "/" + name;
  std::FILE* file = OpenForAppending(path);
  ASSERT_NE(file, nullptr);
  Append(file, "x");
  ASSERT_EQ(std::fclose(file), 0);
  std::vector<std::string> names;
  // A single entry with identical UTF-8 bytes shows the name reached the file system unchanged.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().u8string());
  EXPECT_EQ(names, std::vector<std::string>{name});
  EXPECT_TRUE(std::filesystem::is_regular_file(PathOf(path)));
  const int fd = OpenForReading(path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Read(fd, 8, 0), "x");
  CloseFile(fd);
}

}  // namespace
