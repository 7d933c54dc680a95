// The download thread against a real web server: a 50 MB file made at test time is fetched,
// interrupted by a stop, continued by a second thread from the bytes on disk, and compared.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DownloadRun.h"
#include "NginxServer.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "download/CURLer.h"

using test_support::TempDir;
using test_support::WaitFor;

namespace {

constexpr uint64_t kSize = 50ull * 1000 * 1000;

void WritePattern(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  const std::string block = PatternBody(1 << 20);
  for (uint64_t written = 0; written < kSize; written += block.size()) {
    // An odd shift per block, so that a block written at the wrong place cannot match.
    const size_t shift = static_cast<size_t>((written >> 20) * 7919 % block.size());
    const std::string shifted = block.substr(shift) + block.substr(0, shift);
    out.write(shifted.data(),
              static_cast<std::streamsize>(std::min<uint64_t>(block.size(), kSize - written)));
  }
}

bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
  std::vector<char> x(1 << 20), y(1 << 20);
  for (;;) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (left.gcount() != right.gcount()) return false;
    if (left.gcount() == 0) return true;
    if (!std::equal(x.begin(), x.begin() + left.gcount(), y.begin())) return false;
  }
}

TEST(DownloadThreadNginx, InterruptedAndContinuedFileIsIdentical) {
  if (NginxServer::Program().empty()) GTEST_SKIP() << "nginx is not installed";
  // 25 MB/s: the first run is still in the middle of the file when it is stopped.
  NginxServer nginx("25m");
  ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
  WritePattern(nginx.Root() / "big.bin");
  TempDir dir;
  const std::string local = dir.File("big.bin");
  const std::string url = nginx.Url("/big.bin");

  CURLer curler;
  const double length = curler.GetContentLength(wxString::FromUTF8(url.c_str()));
  ASSERT_EQ(length, static_cast<double>(kSize));

  uint64_t kept = 0;
  {
    DownloadRun first;
    first.Add(url, local, kSize, 0);
    ASSERT_TRUE(first.Start(url));
    ASSERT_TRUE(WaitFor([&] { return first.Item(0).GetDownloaded() > 4'000'000; }));
    EXPECT_TRUE(first.Stop());
    ASSERT_TRUE(first.WaitForEnd());
    EXPECT_EQ(first.Recorder().Codes(), (std::vector<int>{STATUS_START, STATUS_STOPPED}));
    kept = first.Item(0).GetDownloaded();
    ASSERT_LT(kept, kSize);
    EXPECT_EQ(std::filesystem::file_size(local), kept);
  }
  DownloadRun second;
  second.Add(url, local, kSize, kept);
  ASSERT_TRUE(second.Start(url));
  ASSERT_TRUE(second.WaitForEnd(std::chrono::seconds(60)));
  EXPECT_EQ(second.Recorder().Codes(),
            (std::vector<int>{STATUS_CONTINUE, STATUS_FILE_DONE, STATUS_NONE}));
  EXPECT_EQ(second.Item(0).GetDownloaded(), kSize);
  EXPECT_TRUE(SameBytes(local, nginx.Root() / "big.bin"));
}

// The size query of an empty file gives no size; the open range that follows completes it empty.
TEST(DownloadThreadNginx, EmptyRemoteFileCompletesEmpty) {
  if (NginxServer::Program().empty()) GTEST_SKIP() << "nginx is not installed";
  NginxServer nginx("25m");
  ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
  std::ofstream(nginx.Root() / "empty.bin").close();
  TempDir dir;
  const std::string url = nginx.Url("/empty.bin");
  const double length = CURLer().GetContentLength(wxString::FromUTF8(url.c_str()));
  EXPECT_EQ(length, 0.0);
  DownloadRun run;
  run.Add(url, dir.File("empty.bin"), 0, 0, length > 0);
  ASSERT_TRUE(run.Start(url));
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(run.Recorder().Codes(),
            (std::vector<int>{STATUS_START, STATUS_FILE_DONE, STATUS_NONE}));
  EXPECT_TRUE(std::filesystem::exists(dir.File("empty.bin")));
  EXPECT_EQ(std::filesystem::file_size(dir.File("empty.bin")), 0u);
}

}  // namespace
