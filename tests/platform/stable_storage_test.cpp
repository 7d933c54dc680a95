/*
 * Tests ReplaceFileDurably and the SystemStableStorage calls it relies on. The checks are: the new
 * bytes fully replace the old ones, a failed rename keeps the old file and leaves no temporary
 * file, WriteNew never overwrites, and data can be synced through a descriptor opened only for
 * reading.
 */
#include "platform/stable_storage.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_access.h"
#include "TempDir.h"

using lf::ReplaceFileDurably;
using lf::StableStorage;
using lf::SystemStableStorage;
using test_support::ReadFileText;
using test_support::TempDir;

namespace {

std::vector<std::string> Entries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().u8string());
  return names;
}

// The explicit length of 20 keeps the embedded NUL and "last"; the literal alone would end at \0.
// CRLF, a lone LF and a control byte would all show any text-mode translation.
const std::string kRecord = std::string("first\r\nsecond\n\x1a\0last", 20);

TEST(StableStorage, ReplaceFileDurablyPutsTheNewBytesOverTheOldFile) {
  TempDir dir;
  // The old content is longer than the new, so a write that did not truncate would leave a tail
  // behind.
  const std::string path = dir.Write("record.txt", "old bytes, longer than the new ones");
  ASSERT_TRUE(ReplaceFileDurably(SystemStableStorage(), path, kRecord));
  EXPECT_EQ(ReadFileText(path), kRecord);
  ASSERT_TRUE(ReplaceFileDurably(SystemStableStorage(), path, "again"));
  EXPECT_EQ(ReadFileText(path), "again");
  // Only record.txt remains, so the temporary file was renamed into place.
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"record.txt"}) << "no temporary file left";
}

// The real calls, with a rename that fails.
class FailingRename : public StableStorage {
 public:
  // Only Rename is overridden, so every other call still reaches the file system.
  bool Rename(const std::string&, const std::string&) override { return false; }
};

TEST(StableStorage, AFailedReplacementKeepsTheOldFileAndLeavesNothingBehind) {
  TempDir dir;
  const std::string path = dir.Write("record.txt", "old");
  FailingRename storage;
  EXPECT_FALSE(ReplaceFileDurably(storage, path, kRecord));
  EXPECT_EQ(ReadFileText(path), "old");
  // The temporary file written before the failed rename was removed.
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"record.txt"});
  // A missing parent folder makes the replacement fail.
  EXPECT_FALSE(ReplaceFileDurably(SystemStableStorage(), dir.File("missing/record.txt"), "x"));
}

TEST(StableStorage, WriteNewRefusesAnExistingFile) {
  TempDir dir;
  const std::string existing = dir.Write("existing.txt", "kept");
  EXPECT_FALSE(SystemStableStorage().WriteNew(existing, "replaced"));
  EXPECT_EQ(ReadFileText(existing), "kept");
  const std::string fresh = dir.File("fresh.txt");
  ASSERT_TRUE(SystemStableStorage().WriteNew(fresh, kRecord));
  EXPECT_EQ(ReadFileText(fresh), kRecord);
}

// The download layer syncs files it opened for reading only.
TEST(StableStorage, SyncDataTakesADescriptorOpenForReading) {
  TempDir dir;
  const std::string path = dir.Write("data.bin", kRecord);
  const int fd = lf::OpenForReading(path);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(SystemStableStorage().SyncData(fd));
  // The result of StartWriteback is not checked; the test only requires that the file is left
  // unchanged.
  SystemStableStorage().StartWriteback(fd, 0, kRecord.size());
  lf::CloseFile(fd);
  EXPECT_EQ(ReadFileText(path), kRecord);
}

}  // namespace
