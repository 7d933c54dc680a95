#include "install/BlockWriter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/NoiseBytes.h"
#include "support/TempDir.h"

using lf::BlockWriter;
using test_support::ReadFileText;
using test_support::TempDir;

namespace block_writer_test {

// Each system's descriptors (BlockWriter_posix_test.cpp, BlockWriter_win_test.cpp): a new file
// at `path` open for writing; one whose every write fails (Linux: a full device; Windows: a file
// open for reading only); whether `fd` is still open.
int Create(const std::string& path);
int AlwaysFailing(const TempDir& dir);
bool IsOpen(int fd);

namespace {

uint32_t Crc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// Hands `bytes` over in pieces of at most `piece` bytes; false when a Put failed.
bool PutAll(BlockWriter& writer, const std::string& bytes, size_t piece) {
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const size_t n = std::min(piece, bytes.size() - at);
    std::memcpy(writer.Block(), bytes.data() + at, n);
    if (!writer.Put(n)) return false;
  }
  return true;
}

struct FileCase {
  size_t size;
  size_t piece;  // what each Put hands over
};

// One writer for files written by the caller and by the writing thread in turn, as extraction
// uses it: every file holds its bytes and its CRC, whatever the sizes of the pieces.
TEST(BlockWriterTest, FilesOfEverySizeArriveWholeWithTheirCrc) {
  TempDir dir;
  const size_t kBlock = BlockWriter::kBlockSize;
  const FileCase cases[] = {
      {0, kBlock},
      {1000, kBlock},
      {3 * kBlock + 7, kBlock},     // below the hand-over size
      {40 * kBlock + 123, kBlock},  // more blocks than the ring holds
      {5 * kBlock, 1},              // many tiny pieces
      {300 * kBlock, kBlock / 3},   // partly filled blocks
      {2 * kBlock, kBlock},
      {64 * kBlock, kBlock},
  };
  BlockWriter writer;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const FileCase& c = cases[i];
    SCOPED_TRACE("file " + std::to_string(i) + ", " + std::to_string(c.size) + " bytes");
    const std::string bytes = test_support::NoiseBytes(c.size, static_cast<unsigned>(i));
    const std::string path = dir.File("f" + std::to_string(i));
    writer.Begin(Create(path), c.size);
    ASSERT_TRUE(PutAll(writer, bytes, c.piece));
    ASSERT_TRUE(writer.End());
    EXPECT_EQ(writer.Written(), c.size);
    EXPECT_EQ(writer.Crc(), Crc(bytes));
    EXPECT_TRUE(ReadFileText(path) == bytes);
  }
}

// A descriptor whose writes fail: the failure reaches the caller, on both paths, and the next
// file is written again.
TEST(BlockWriterTest, FailedWriteIsReportedAndTheNextFileStillWrites) {
  TempDir dir;
  BlockWriter writer;
  for (const size_t size : {size_t{1000}, 50 * BlockWriter::kBlockSize}) {
    SCOPED_TRACE(size);
    const std::string bytes = test_support::NoiseBytes(size, 3);
    writer.Begin(AlwaysFailing(dir), size);
    EXPECT_FALSE(PutAll(writer, bytes, BlockWriter::kBlockSize));
    writer.Block();
    EXPECT_FALSE(writer.Put(1)) << "a Put after the failure is refused";
    EXPECT_FALSE(writer.End());
    EXPECT_EQ(writer.Written(), 0u);

    const std::string path = dir.File("after");
    writer.Begin(Create(path), size);
    ASSERT_TRUE(PutAll(writer, bytes, BlockWriter::kBlockSize));
    ASSERT_TRUE(writer.End());
    EXPECT_TRUE(ReadFileText(path) == bytes);
  }
}

// Extraction stopped in the middle of a file ends the writer there: what was handed over is in
// the file, the file is closed and the thread gone.
TEST(BlockWriterTest, WriterEndedMidFileKeepsWhatWasHandedOver) {
  TempDir dir;
  const std::string path = dir.File("half");
  const std::string bytes = test_support::NoiseBytes(20 * BlockWriter::kBlockSize, 5);
  const int fd = Create(path);
  {
    BlockWriter writer;
    writer.Begin(fd, 40 * BlockWriter::kBlockSize);
    ASSERT_TRUE(PutAll(writer, bytes, BlockWriter::kBlockSize));
  }
  EXPECT_TRUE(ReadFileText(path) == bytes);
  EXPECT_FALSE(IsOpen(fd)) << "the file is still open";
}

}  // namespace
}  // namespace block_writer_test
