// The download worker's sizing step against the loopback test server: the sized notice and its
// totals, the wait for the window's word, and a stop while the size queries are held or while
// the worker waits for that word.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "DownloadRun.h"
#include "HttpTestServer.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "download/DownloadThread.h"

using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::HttpTestServer;
using test_support::TempDir;
using test_support::WaitFor;

namespace {

using namespace std::chrono_literals;

// The window's side of a worker that sizes its list first.
class SizingRun {
 public:
  ~SizingRun() {
    if (Alive()) Threader(&slot_, &lock_).Stop();
  }
  void Add(const std::string& url, const std::string& path) {
    items_.push_back(std::make_unique<DownloadItem>("group", "id", wxString::FromUTF8(path),
                                                    wxString::FromUTF8(url), 0, 0, false));
  }
  bool Start() {
    {
      wxCriticalSectionLocker hold(lock_);
      worker_ = new DownloadThread(&items_, &recorder_, &slot_, &lock_, "http://127.0.0.1:9/");
      worker_->SizeListFirst();
      slot_ = worker_;
    }
    return Threader(&slot_, &lock_).Start();
  }
  void GoOn() {
    wxCriticalSectionLocker hold(lock_);
    if (slot_) worker_->GoOn();
  }
  bool Pause() { return Threader(&slot_, &lock_).Pause(); }
  bool Stop() { return Threader(&slot_, &lock_).Stop(); }
  bool Alive() {
    wxCriticalSectionLocker hold(lock_);
    return slot_ != nullptr;
  }
  bool Sized() const {
    for (const PostedStatus& posted : recorder_.Events())
      if (posted.id == ID_DOWNLOAD_SIZED) return true;
    return false;
  }
  DownloadItems& Items() { return items_; }
  const EventRecorder& Recorder() const { return recorder_; }

 private:
  DownloadItems items_;
  EventRecorder recorder_;
  wxCriticalSection lock_;
  Thread* slot_ = nullptr;
  DownloadThread* worker_ = nullptr;
};

size_t Gets(const HttpTestServer& server) {
  size_t gets = 0;
  for (const HttpRequest& request : server.Requests()) gets += request.method == "GET";
  return gets;
}

TEST(DownloadThreadSizing, SizesPostsTheTotalsAndWaitsForTheWindow) {
  HttpTestServer server;
  HttpReply unsized = HttpReply::Text(std::string(700, 'c'));
  unsized.omitContentLength = true;
  server.Route("/a.bin", HttpReply::Text(std::string(3000, 'a')));
  server.Route("/b.bin", HttpReply::Text(std::string(2000, 'b')));
  server.Route("/c.bin", unsized);
  TempDir dir;
  SizingRun run;
  for (const char* name : {"a.bin", "b.bin", "c.bin"})
    run.Add(server.Url(std::string("/") + name), (dir.Path() / name).string());
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(WaitFor([&] { return run.Sized(); }, 10s));
  const std::vector<PostedStatus> events = run.Recorder().Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].status.totalSize, 5000u);
  EXPECT_EQ(events[0].status.totalDownloaded, 0u);
  EXPECT_TRUE(events[0].status.url.empty()) << "no file is current before the window's word";
  EXPECT_EQ(run.Items()[0]->GetSize(), 3000u);
  EXPECT_EQ(run.Items()[1]->GetSize(), 2000u);
  EXPECT_FALSE(run.Items()[2]->IsSizeKnown());

  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Gets(server), 0u) << "nothing is fetched before GoOn";
  EXPECT_EQ(run.Recorder().Events().size(), 1u);
  run.GoOn();
  ASSERT_TRUE(WaitFor([&] { return run.Recorder().Ended(); }, 10s));
  EXPECT_EQ(run.Recorder().Events().back().id, ID_DOWNLOAD_COMPLETED);
  EXPECT_EQ(std::filesystem::file_size(dir.Path() / "c.bin"), 700u);
  EXPECT_EQ(run.Items()[2]->GetSize(), 700u);
  EXPECT_EQ(Gets(server), 3u);
}

// A stop ends the held size queries at once and the body without a notice: nothing began. A
// pause before it posts nothing either.
TEST(DownloadThreadSizing, AStopEndsHeldQueriesAtOnceWithoutANotice) {
  HttpTestServer server;
  HttpReply held = HttpReply::Text("late");
  held.stall = HttpTestServer::kClientTimeout;
  server.Route("/held.bin", held);
  TempDir dir;
  SizingRun run;
  for (int i = 0; i < 3; ++i)
    run.Add(server.Url("/held.bin"), (dir.Path() / ("f" + std::to_string(i))).string());
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount() == 3; }, 10s)) << "side by side";
  EXPECT_TRUE(run.Pause());
  std::this_thread::sleep_for(200ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(run.Stop());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(WaitFor([&] { return !run.Alive(); }, 5s));
  EXPECT_TRUE(run.Recorder().Events().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "f0"));
}

// A worker that waits for the window's word ends at once on a stop, also when a pause came
// first: the pause is only recorded, and nothing follows the sized notice.
TEST(DownloadThreadSizing, AStopEndsTheWaitForTheWindowAtOnce) {
  HttpTestServer server;
  server.Route("/a.bin", HttpReply::Text(std::string(3000, 'a')));
  TempDir dir;
  SizingRun run;
  run.Add(server.Url("/a.bin"), (dir.Path() / "a.bin").string());
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(WaitFor([&] { return run.Sized(); }, 10s));
  EXPECT_TRUE(run.Pause());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(run.Stop());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(WaitFor([&] { return !run.Alive(); }, 5s));
  ASSERT_EQ(run.Recorder().Events().size(), 1u);
  EXPECT_EQ(run.Recorder().Events()[0].id, ID_DOWNLOAD_SIZED);
  EXPECT_EQ(Gets(server), 0u);
}

}  // namespace
