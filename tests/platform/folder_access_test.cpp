/*
 * Checks that CanWriteInFolder is true for existing folders, with or without a trailing separator
 * and with non-ASCII names. It must be false for a missing path, a path under a missing folder, a
 * regular file and an empty string.
 */
#include "platform/folder_access.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "TempDir.h"

using lf::CanWriteInFolder;
using test_support::TempDir;

namespace {

TEST(FolderAccess, AFolderOfOursTakesFilesAndTheCheckLeavesNothingThere) {
  TempDir dir;
  dir.Write("a-file", "x");
  const std::string folder = dir.File("folder");
  std::filesystem::create_directories(folder);
  const std::string named = dir.File(
      "gr\xc3\xbc\xc3\x9f"
      "e \xe6\x97\xa5\xe6\x9c\xac");  // grüße 日本
  // u8path reads the name as UTF-8 on every system.
  std::filesystem::create_directories(std::filesystem::u8path(named));
  const struct {
    const char* name;
    std::string path;
    bool writable;
  } cases[] = {
      {"folder", folder, true},
      {"with a separator at the end", folder + "/", true},
      {"not ASCII", named, true},
      {"missing", dir.File("missing"), false},
      {"below a missing one", dir.File("missing/deeper"), false},
      {"a file", dir.File("a-file"), false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CanWriteInFolder(c.path), c.writable) << c.name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the check left something behind";
  // The non-ASCII folder must also be left empty after its check.
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::u8path(named)));
}

}  // namespace
