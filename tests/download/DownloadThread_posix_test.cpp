// The download thread's case that needs Linux's own means: a lowered limit of open files.
#include <sys/resource.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "DownloadRun.h"
#include "HttpTestServer.h"
#include "TempDir.h"
#include "download/DownloadThread.h"

using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::HttpTestServer;
using test_support::ReadFileText;
using test_support::TempDir;

namespace {

// More files than the process may hold open at once.
TEST(DownloadThreadReplies, ListLongerThanTheOpenFileLimit) {
  HttpTestServer server;
  server.SetHandler([](const HttpRequest& request) { return HttpReply::Text(request.Path()); });
  TempDir dir;
  DownloadRun run;
  // 300 items against a soft limit of 128 descriptors: the download can only finish if it does not
  // keep every file of the list open at once.
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "/f" + std::to_string(i);
    run.Add(server.Url(name), dir.File(name.substr(1)), name.size(), 0);
  }
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  // Only the soft limit is lowered and the hard limit stays, so the process may raise it back to
  // the saved value without privilege.
  lowered.rlim_cur = 128;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const bool started = run.Start(server.Url("/probe"));
  const bool ended = started && run.WaitForEnd(std::chrono::seconds(60));
  // The limit is restored before any assertion can return from the test, so a failure never leaves
  // the lowered limit on later tests in the same process.
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(ended);
  EXPECT_EQ(run.Recorder().Events().back().id, ID_DOWNLOAD_COMPLETED);
  // Every 37th file is sampled (0, 37, … 296, nine in all); each should hold its own path, which
  // the handler echoes back.
  for (int i = 0; i < kFiles; i += 37)
    EXPECT_EQ(ReadFileText(dir.File("f" + std::to_string(i))), "/f" + std::to_string(i));
}

}  // namespace
