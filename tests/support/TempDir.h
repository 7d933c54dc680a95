// A scratch folder for one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Path of `name` inside the folder, as text.
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // Writes `content` to `name` (creating parent folders) and returns its path.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// Reads a whole file as bytes; empty when it cannot be read.
std::string ReadFileText(const std::string& path);

// Fixture with a sandbox folder; HOME and XDG_* point into it while the test runs, so no
// test touches the real user's folders.
class SandboxTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TempDir sandbox_;

 private:
  std::vector<std::pair<std::string, std::string>> savedEnv_;
};

}  // namespace test_support
