// The download thread against the loopback test server: what each kind of reply leaves on disk,
// the requests it sends, the events of every end, and the faults it must ride out.
#include "download/DownloadThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DownloadRun.h"
#include "HttpTestServer.h"
#include "ProcessResources.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "download/CURLer.h"

using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::HttpTestServer;
using test_support::ProcessResources;
using test_support::ReadFileText;
using test_support::TempDir;
using test_support::WaitFor;

namespace {

namespace fs = std::filesystem;

constexpr size_t kSize = 5000;

std::vector<std::string> RangesOf(const HttpTestServer& server, const std::string& path) {
  std::vector<std::string> ranges;
  for (const HttpRequest& request : server.Requests())
    if (request.Path() == path && request.method == "GET")
      ranges.push_back(request.Header("Range"));
  return ranges;
}

size_t CountPath(const HttpTestServer& server, const std::string& path) {
  size_t count = 0;
  for (const HttpRequest& request : server.Requests()) count += request.Path() == path;
  return count;
}

HttpReply WithoutRange(HttpReply reply) {
  reply.ignoreRange = true;
  return reply;
}

// "Nothing left to send", with the page most servers put in the body.
HttpReply Unsatisfiable(uint64_t total) {
  HttpReply reply =
      HttpReply::Text("<html><body><h1>416 Range Not Satisfiable</h1></body></html>", 416);
  reply.headers.emplace_back("Content-Type", "text/html");
  reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
  return reply;
}

// A captive portal's sign-in page: answers every request, ranged or not, with 200.
HttpReply Portal() {
  HttpReply reply = WithoutRange(HttpReply::Text(std::string(203, 'p')));
  reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  return reply;
}

TEST(DownloadThreadEvents, EmptyListCompletesOnceWithZeros) {
  DownloadRun run;
  ASSERT_TRUE(run.Start("http://127.0.0.1:1/probe"));
  ASSERT_TRUE(run.WaitForEnd());
  const auto events = run.Recorder().Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, ID_DOWNLOAD_COMPLETED);
  const Status& status = events[0].status;
  EXPECT_EQ(status.code, STATUS_NONE);
  EXPECT_EQ(status.totalSize + status.totalDownloaded + status.speed + status.fileSize +
                status.fileDownloaded,
            0u);
  EXPECT_TRUE(status.url.empty() && status.group.empty() && status.message.empty());
}

// One file, one reply: what is on disk before, what the item knows, the request expected, the
// first notice and the file expected afterwards.
TEST(DownloadThreadReplies, Table) {
  const std::string body = PatternBody(kSize);
  HttpReply unsized = HttpReply::Text(body);
  unsized.omitContentLength = true;
  HttpReply chunked = HttpReply::Text(body);
  chunked.chunkSize = 700;
  struct Case {
    const char* name;
    HttpReply reply;
    std::string onDisk;
    uint64_t size;
    bool sizeKnown;
    uint64_t downloaded;
    std::vector<std::string> ranges;
    int firstCode;
    std::string expected;
  };
  // clang-format off
  const Case cases[] = {
      {"fresh", HttpReply::Text(body), "", kSize, true, 0, {"bytes=0-5000"}, STATUS_START, body},
      {"continued", HttpReply::Text(body), body.substr(0, 1000), kSize, true, 1000, {"bytes=1000-5000"}, STATUS_CONTINUE, body},
      // The whole file after the 1000 bytes would corrupt it: the file starts again.
      {"range ignored", WithoutRange(HttpReply::Text(body)), body.substr(0, 1000), kSize, true, 1000, {"bytes=1000-5000"}, STATUS_CONTINUE, body},
      {"size unknown", HttpReply::Text(body), "", 0, false, 0, {"bytes=0-"}, STATUS_START, body},
      {"size unknown, continued", HttpReply::Text(body), body.substr(0, 1000), 0, false, 1000, {"bytes=1000-"}, STATUS_CONTINUE, body},
      {"no length, range ignored", WithoutRange(unsized), body.substr(0, 1000), 0, false, 1000, {"bytes=1000-"}, STATUS_CONTINUE, body},
      {"chunked", chunked, "", kSize, true, 0, {"bytes=0-5000"}, STATUS_START, body},
      // Longer than the remote file: not complete, fetched again.
      {"longer on disk", HttpReply::Text(body), std::string(6000, 'j'), kSize, true, 6000, {"bytes=0-5000"}, STATUS_START, body},
      // The disk holds fewer bytes than the count says: the count follows the disk.
      {"count beyond the disk", HttpReply::Text(body), body.substr(0, 700), kSize, true, 1000, {"bytes=700-5000"}, STATUS_CONTINUE, body},
      {"empty remote file", HttpReply::Text(""), "", 0, false, 0, {"bytes=0-"}, STATUS_START, ""},
      {"range ignored, size unknown", WithoutRange(HttpReply::Text(body)), body.substr(0, 1000), 0, false, 1000, {"bytes=1000-"}, STATUS_CONTINUE, body},
      // Complete on disk, the size query refused: the server's total says it is whole.
      {"complete, 416 with a page", Unsatisfiable(kSize), body, 0, false, kSize, {"bytes=5000-"}, STATUS_CONTINUE, body},
      {"empty remote file, 416 with a page", Unsatisfiable(0), "", 0, false, 0, {"bytes=0-"}, STATUS_START, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.Route("/file.bin", c.reply);
    server.Route("/probe", HttpReply::Text("up"));
    TempDir dir;
    const std::string path = dir.File("file.bin");
    if (!c.onDisk.empty()) dir.Write("file.bin", c.onDisk);
    DownloadRun run;
    run.Add(server.Url("/file.bin"), path, c.size, c.downloaded, c.sizeKnown);
    ASSERT_TRUE(run.Start(server.Url("/probe")));
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(ReadFileText(path), c.expected);
    EXPECT_EQ(RangesOf(server, "/file.bin"), c.ranges);
    EXPECT_EQ(run.Recorder().Codes(),
              (std::vector<int>{c.firstCode, STATUS_FILE_DONE, STATUS_NONE}));
    EXPECT_EQ(run.Item(0).GetDownloaded(), c.expected.size());
    EXPECT_EQ(run.Item(0).GetSize(), c.expected.size());
    EXPECT_TRUE(run.Item(0).IsSizeKnown());
    const auto events = run.Recorder().Events();
    // Counts only grow: a whole file sent to a range skips what is on disk.
    for (size_t i = 1; i + 1 < events.size(); ++i)
      EXPECT_GE(events[i].status.fileDownloaded, events[i - 1].status.fileDownloaded);
    EXPECT_EQ(events.back().id, ID_DOWNLOAD_COMPLETED);
    EXPECT_EQ(events[events.size() - 2].status.message,
              wxString::FromUTF8(server.Url("/file.bin").c_str()));
  }
}

TEST(DownloadThreadReplies, RedirectChainEndsInTheFile) {
  const std::string body = PatternBody(kSize);
  HttpTestServer server;
  server.Route("/a", HttpReply::Redirect("/b", 301));
  server.Route("/b", HttpReply::Redirect("/c/file.bin", 307));
  server.Route("/c/file.bin", HttpReply::Text(body));
  TempDir dir;
  dir.Write("file.bin", body.substr(0, 1200));
  DownloadRun run;
  run.Add(server.Url("/a"), dir.File("file.bin"), kSize, 1200);
  ASSERT_TRUE(run.Start(server.Url("/c/file.bin")));
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(ReadFileText(dir.File("file.bin")), body);
  EXPECT_EQ(RangesOf(server, "/c/file.bin"), std::vector<std::string>{"bytes=1200-5000"});
}

TEST(DownloadThreadReplies, CompleteFilesAreNotRequestedButCreated) {
  const std::string body = PatternBody(kSize);
  HttpTestServer server;
  server.Route("/done.bin", HttpReply::Text(body));
  server.Route("/new.bin", HttpReply::Text(body));
  TempDir dir;
  dir.Write("done.bin", body);
  DownloadRun run;
  run.Add(server.Url("/done.bin"), dir.File("done.bin"), kSize, kSize);
  run.Add(server.Url("/new.bin"), dir.File("new.bin"), kSize, 0);
  ASSERT_TRUE(run.Start(server.Url("/done.bin")));
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(CountPath(server, "/done.bin"), 0u);
  EXPECT_EQ(ReadFileText(dir.File("done.bin")), body);
  EXPECT_EQ(ReadFileText(dir.File("new.bin")), body);
  EXPECT_EQ(run.Recorder().Codes(),
            (std::vector<int>{STATUS_START, STATUS_FILE_DONE, STATUS_NONE}));
  // The totals cover every item; the file numbers the current one.
  const auto events = run.Recorder().Events();
  const Status& start = events.front().status;
  EXPECT_EQ(start.totalSize, 2 * kSize);
  EXPECT_EQ(start.totalDownloaded, kSize);
  EXPECT_EQ(start.fileSize, kSize);
  EXPECT_EQ(start.fileDownloaded, 0u);
  EXPECT_EQ(start.url, wxString::FromUTF8(server.Url("/new.bin").c_str()));
  EXPECT_EQ(start.group, "group");
  const Status& done = events[events.size() - 2].status;
  EXPECT_EQ(done.totalDownloaded, 2 * kSize);
  EXPECT_EQ(done.fileDownloaded, kSize);
  // Every file was fetched over one connection.
  EXPECT_EQ(server.ConnectionCount(), 1u);
}

// Downloads the server's /file.bin into a new file.bin in `dir` (the probe: /probe) to its end.
void RunToEnd(DownloadRun& run, const HttpTestServer& server, const TempDir& dir) {
  run.Add(server.Url("/file.bin"), dir.File("file.bin"), kSize, 0);
  ASSERT_TRUE(run.Start(server.Url("/probe")));
  ASSERT_TRUE(run.WaitForEnd());
}

TEST(DownloadThreadFaults, DroppedConnectionContinuesFromTheCount) {
  const std::string body = PatternBody(kSize);
  HttpTestServer server;
  std::atomic<int> gets{0};
  server.SetHandler([&](const HttpRequest& request) {
    if (request.Path() == "/probe") return HttpReply::Text("up");
    HttpReply reply = HttpReply::Text(body);
    if (request.method == "GET" && gets++ == 0) reply.dropAfter = 2000;
    return reply;
  });
  TempDir dir;
  DownloadRun run;
  ASSERT_NO_FATAL_FAILURE(RunToEnd(run, server, dir));
  EXPECT_EQ(ReadFileText(dir.File("file.bin")), body);
  EXPECT_EQ(RangesOf(server, "/file.bin"),
            (std::vector<std::string>{"bytes=0-5000", "bytes=2000-5000"}));
  EXPECT_EQ(run.Recorder().Codes(),
            (std::vector<int>{STATUS_START, STATUS_FILE_DONE, STATUS_NONE}));
}

// A connection that drops every time after some more bytes still brings the whole file.
TEST(DownloadThreadFaults, DropsThatMakeProgressNeverRunOutOfAttempts) {
  const std::string body = PatternBody(kSize);
  HttpTestServer server;
  server.Route("/probe", HttpReply::Text("up"));
  server.SetHandler([&](const HttpRequest&) {
    HttpReply reply = HttpReply::Text(body);
    reply.dropAfter = 700;
    return reply;
  });
  TempDir dir;
  DownloadRun run;
  ASSERT_NO_FATAL_FAILURE(RunToEnd(run, server, dir));
  EXPECT_EQ(ReadFileText(dir.File("file.bin")), body);
  EXPECT_EQ(RangesOf(server, "/file.bin").size(), (kSize + 699) / 700);
  EXPECT_EQ(run.Recorder().Events().back().id, ID_DOWNLOAD_COMPLETED);
}

// Replies that do not fit what is known of the file: three attempts fail, the error path ends
// the download, and nothing of any reply reaches the disk; the bytes there stay as they were.
TEST(DownloadThreadFaults, RepliesThatDoNotFitLeaveTheDiskAsItWas) {
  const std::string body = PatternBody(kSize);
  HttpReply misplaced = HttpReply::Text(body.substr(0, 4000), 206);
  misplaced.headers.emplace_back("Content-Range", "bytes 0-3999/5000");
  HttpReply otherTotal = HttpReply::Text(body.substr(1000), 206);
  otherTotal.headers.emplace_back("Content-Range", "bytes 1000-4999/6000");
  HttpReply portalWithoutLength = Portal();
  portalWithoutLength.chunkSize = 100;
  struct Case {
    const char* name;
    HttpReply reply;
    size_t onDisk;
    bool sizeKnown;
    bool writable;
  };
  // clang-format off
  const Case cases[] = {
      {"portal, nothing on disk", Portal(), 0, true, true},
      {"portal, bytes on disk", Portal(), 1000, true, true},
      {"portal without a length, nothing on disk", portalWithoutLength, 0, true, true},
      {"portal without a length, bytes on disk", portalWithoutLength, 1000, true, true},
      {"portal, size unknown, nothing on disk", Portal(), 0, false, true},
      {"portal, size unknown, bytes on disk", Portal(), 1000, false, true},
      {"whole file of another length", WithoutRange(HttpReply::Text(PatternBody(6000))), 1000, true, true},
      {"range from another byte", misplaced, 1000, true, true},
      {"range of another total", otherTotal, 1000, true, true},
      {"416 with another total", Unsatisfiable(1000), 1000, true, true},
      {"416 short of the disk", Unsatisfiable(900), 1000, false, true},
      {"error status", HttpReply::Text("gone", 404), 1000, true, true},
      {"unwritable file", HttpReply::Text(body), 0, true, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.Route("/file.bin", c.reply);
    server.Route("/probe", HttpReply::Text("up"));
    TempDir dir;
    const std::string path = c.writable ? dir.File("file.bin") : dir.File("missing/file.bin");
    if (c.writable) dir.Write("file.bin", body.substr(0, c.onDisk));
    DownloadRun run;
    run.Add(server.Url("/file.bin"), path, c.sizeKnown ? kSize : 0, c.onDisk, c.sizeKnown);
    ASSERT_TRUE(run.Start(server.Url("/probe")));
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(RangesOf(server, "/file.bin").size(), 3u);
    if (c.writable) {
      EXPECT_EQ(ReadFileText(path), body.substr(0, c.onDisk));
    }
    EXPECT_EQ(run.Item(0).GetDownloaded(), c.onDisk);
    EXPECT_EQ(run.Item(0).IsSizeKnown(), c.sizeKnown);
    // The error notice always arrives, even right after another notice (the window ends the
    // download on it), and the stop notice comes last.
    EXPECT_EQ(run.Recorder().Codes(), (std::vector<int>{c.onDisk ? STATUS_CONTINUE : STATUS_START,
                                                        STATUS_ERROR, STATUS_STOPPED}));
    EXPECT_EQ(run.Recorder().Events().back().id, ID_DOWNLOAD_STOPPED);
  }
}

// A portal that also answers the size query: its page gives no size, and the download that
// follows is refused like any other page.
TEST(DownloadThreadFaults, PortalThatAnswersTheSizeQueryToo) {
  const std::string body = PatternBody(kSize);
  HttpTestServer server;
  server.Route("/file.bin", Portal());
  server.Route("/probe", HttpReply::Text("up"));
  TempDir dir;
  dir.Write("file.bin", body.substr(0, 1000));
  const double length =
      CURLer().GetContentLength(wxString::FromUTF8(server.Url("/file.bin").c_str()));
  EXPECT_LT(length, 0.0);
  DownloadRun run;
  run.Add(server.Url("/file.bin"), dir.File("file.bin"), 0, 1000, length > 0);
  ASSERT_TRUE(run.Start(server.Url("/probe")));
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(ReadFileText(dir.File("file.bin")), body.substr(0, 1000));
  EXPECT_EQ(run.Recorder().Codes(),
            (std::vector<int>{STATUS_CONTINUE, STATUS_ERROR, STATUS_STOPPED}));
}

TEST(DownloadThreadFaults, RedirectLoopFailsCleanly) {
  HttpTestServer server;
  server.Route("/loop", HttpReply::Redirect("/loop"));
  server.Route("/probe", HttpReply::Text("up"));
  TempDir dir;
  DownloadRun run;
  run.Add(server.Url("/loop"), dir.File("file.bin"), kSize, 0);
  ASSERT_TRUE(run.Start(server.Url("/probe")));
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(run.Recorder().Codes(), (std::vector<int>{STATUS_START, STATUS_ERROR, STATUS_STOPPED}));
  EXPECT_EQ(CountPath(server, "/loop"),
            static_cast<size_t>(DownloadThread::kAttempts * (CURLer::kMaxRedirects + 1)));
  EXPECT_EQ(ReadFileText(dir.File("file.bin")), "");
}

// The body pauses for longer than a second after its first part.
HttpReply Stalling(const std::string& body, std::chrono::milliseconds pause) {
  HttpReply reply = HttpReply::Text(body);
  reply.slowBytes = body.size() / 2 + 1;
  reply.slowInterval = pause;
  return reply;
}

TEST(DownloadThreadFaults, StallWithTheNetworkUpGoesOn) {
  const std::string body = PatternBody(kSize);
  HttpTestServer server;
  server.Route("/file.bin", Stalling(body, std::chrono::milliseconds(1500)));
  server.Route("/probe", HttpReply::Text("up"));
  TempDir dir;
  DownloadRun run;
  ASSERT_NO_FATAL_FAILURE(RunToEnd(run, server, dir));
  EXPECT_EQ(ReadFileText(dir.File("file.bin")), body);
  EXPECT_GE(CountPath(server, "/probe"), 1u);
  EXPECT_EQ(RangesOf(server, "/file.bin").size(), 1u);
  EXPECT_EQ(run.Recorder().Events().back().id, ID_DOWNLOAD_COMPLETED);
}

TEST(DownloadThreadFaults, StallWithTheProbeFailingEndsInError) {
  const std::string body = PatternBody(kSize);
  HttpTestServer server;
  server.Route("/file.bin", Stalling(body, std::chrono::seconds(15)));
  TempDir dir;
  DownloadRun run;
  run.Add(server.Url("/file.bin"), dir.File("file.bin"), kSize, 0);
  const std::string deadProbe =
      "http://127.0.0.1:" + std::to_string(HttpTestServer::UnusedPort()) + "/";
  ASSERT_TRUE(run.Start(deadProbe));
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(run.Recorder().Codes(), (std::vector<int>{STATUS_START, STATUS_ERROR, STATUS_STOPPED}));
  const auto events = run.Recorder().Events();
  EXPECT_EQ(events[events.size() - 2].status.message, "E_UNEXPECTED");
  EXPECT_EQ(events[events.size() - 2].id, ID_DOWNLOAD_STATUS);
  EXPECT_EQ(events.back().id, ID_DOWNLOAD_STOPPED);
  // The counts stay as they were, for the resume record.
  EXPECT_EQ(run.Item(0).GetDownloaded(), std::filesystem::file_size(dir.File("file.bin")));
  EXPECT_GT(run.Item(0).GetDownloaded(), 0u);
}

// A half-open connection: part of the body, then silence far longer than the stall limit,
// while the probe keeps answering. The transfer is given up and continued on a new connection.
TEST(DownloadThreadFaults, SilentConnectionIsLeftForANewOne) {
  const std::string body = PatternBody(kSize);
  HttpTestServer server;
  std::atomic<int> gets{0};
  server.SetHandler([&](const HttpRequest& request) {
    if (request.Path() == "/probe") return HttpReply::Text("up");
    if (gets++ == 0) return Stalling(body, std::chrono::seconds(15));
    return HttpReply::Text(body);
  });
  TempDir dir;
  DownloadRun run;
  run.SetStallLimit(std::chrono::milliseconds(1500));
  ASSERT_NO_FATAL_FAILURE(RunToEnd(run, server, dir));
  EXPECT_EQ(ReadFileText(dir.File("file.bin")), body);
  const std::string resumed = "bytes=" + std::to_string(kSize / 2 + 1) + "-5000";
  EXPECT_EQ(RangesOf(server, "/file.bin"), (std::vector<std::string>{"bytes=0-5000", resumed}));
  EXPECT_GE(server.ConnectionCount(), 2u);
  EXPECT_EQ(run.Recorder().Codes(),
            (std::vector<int>{STATUS_START, STATUS_FILE_DONE, STATUS_NONE}));
}

// A probe that itself hangs is bounded like the transfer: the network counts as down.
TEST(DownloadThreadFaults, SilentProbeCountsAsNetworkDown) {
  const std::string body = PatternBody(kSize);
  HttpTestServer server;
  server.Route("/file.bin", Stalling(body, std::chrono::seconds(15)));
  HttpReply silentProbe = HttpReply::Text("up");
  silentProbe.stall = std::chrono::seconds(15);
  server.Route("/probe", silentProbe);
  TempDir dir;
  DownloadRun run;
  run.SetStallLimit(std::chrono::milliseconds(1500));
  ASSERT_NO_FATAL_FAILURE(RunToEnd(run, server, dir));
  EXPECT_EQ(run.Recorder().Codes(), (std::vector<int>{STATUS_START, STATUS_ERROR, STATUS_STOPPED}));
  EXPECT_EQ(RangesOf(server, "/file.bin").size(), 1u);
}

// A /file.bin that trickles in (100 bytes every 20 ms) and a probe that answers: time enough to
// pause or stop a transfer under way.
class DownloadThreadControl : public ::testing::Test {
 protected:
  DownloadThreadControl() {
    HttpReply trickling = HttpReply::Text(body_);
    trickling.slowBytes = 100;
    trickling.slowInterval = std::chrono::milliseconds(20);
    server_.Route("/file.bin", trickling);
    server_.Route("/probe", HttpReply::Text("up"));
  }

  // Starts `run` on `path` of the server into a new file.bin and waits for `bytes` of it.
  void StartAndWaitFor(DownloadRun& run, uint64_t bytes, const std::string& path = "/file.bin") {
    run.Add(server_.Url(path), File(), kSize, 0);
    ASSERT_TRUE(run.Start(server_.Url("/probe")));
    if (bytes == 0) return;
    ASSERT_TRUE(WaitFor([&] { return run.Item(0).GetDownloaded() >= bytes; }));
  }
  std::string File() const { return dir_.File("file.bin"); }

  const std::string body_ = PatternBody(kSize);
  HttpTestServer server_;
  TempDir dir_;
};

TEST_F(DownloadThreadControl, StopDuringATransfer) {
  DownloadRun run;
  ASSERT_NO_FATAL_FAILURE(StartAndWaitFor(run, 1));
  EXPECT_TRUE(run.Stop());
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(run.Recorder().Codes(), (std::vector<int>{STATUS_START, STATUS_STOPPED}));
  EXPECT_EQ(run.Recorder().Events().back().id, ID_DOWNLOAD_STOPPED);
  const uint64_t kept = run.Item(0).GetDownloaded();
  EXPECT_LT(kept, kSize);
  EXPECT_EQ(ReadFileText(File()), body_.substr(0, kept));
}

// However a download ends (complete, failed, stopped), its worker leaves no file, socket or
// thread behind beyond the one connection the process keeps for the next transfer.
TEST_F(DownloadThreadControl, WorkersLeaveNoDescriptorOrThreadBehind) {
  server_.Route("/whole.bin", HttpReply::Text(body_));
  auto run = [&](const std::string& path, bool stop) {
    fs::remove(File());
    DownloadRun download;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitFor(download, stop ? 1 : 0, path));
    if (stop) download.Stop();
    ASSERT_TRUE(download.WaitForEnd());
    // The worker's system thread outlives its slot for a moment (longer under the sanitizers).
    ASSERT_TRUE(Thread::WaitForExitedThreads(std::chrono::seconds(10)));
  };
  run("/whole.bin", false);  // the kept connection exists from here on
  const ProcessResources before = ProcessResources::Now();
  run("/file.bin", true);
  run("/missing.bin", false);
  run("/whole.bin", false);
  EXPECT_TRUE(WaitFor([&] { return ProcessResources::Now() == before; }))
      << ProcessResources::Now() << " after, " << before << " before";
}

// A pause longer than the stall limit is no silent connection.
TEST_F(DownloadThreadControl, TimePausedIsNotSilence) {
  DownloadRun run;
  run.SetStallLimit(std::chrono::milliseconds(1000));
  ASSERT_NO_FATAL_FAILURE(StartAndWaitFor(run, 1000));
  ASSERT_TRUE(run.Pause());
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_TRUE(run.Resume());
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(ReadFileText(File()), body_);
  EXPECT_EQ(RangesOf(server_, "/file.bin").size(), 1u);
}

TEST_F(DownloadThreadControl, PauseHoldsProgressUntilResume) {
  DownloadRun run;
  ASSERT_NO_FATAL_FAILURE(StartAndWaitFor(run, 1000));
  ASSERT_TRUE(run.Pause());
  // The pause is answered at once; the worker parks at its next block, one at the most later.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const uint64_t atPause = run.Item(0).GetDownloaded();
  // Nothing is written while paused (an observation window, not a synchronisation).
  EXPECT_FALSE(WaitFor([&] { return run.Item(0).GetDownloaded() != atPause; },
                       std::chrono::milliseconds(400)));
  ASSERT_TRUE(run.Resume());
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(ReadFileText(File()), body_);
  const std::vector<int> codes = run.Recorder().Codes(true);
  const auto paused = std::find(codes.begin(), codes.end(), STATUS_PAUSED);
  ASSERT_NE(paused, codes.end());
  ASSERT_NE(paused + 1, codes.end());
  EXPECT_EQ(*(paused + 1), STATUS_CONTINUE);
  EXPECT_EQ(run.Recorder().Codes().back(), STATUS_NONE);
  const auto events = run.Recorder().Events();
  for (const PostedStatus& posted : events) {
    if (posted.status.code != STATUS_PAUSED) continue;
    EXPECT_LE(posted.status.fileDownloaded, atPause);
    EXPECT_EQ(posted.id, ID_DOWNLOAD_STATUS);
  }
}

// True when `operation` returned within a deadline far shorter than the server's hold; a call
// that waited for the network would still be held.
template <typename Operation>
bool AnsweredAtOnce(Operation operation) {
  auto answer = std::async(std::launch::async, operation);
  const bool ready = answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  return ready && answer.get();
}

// Pause and stop while the worker sits in a blocking call the network holds: a probe the
// server keeps waiting, or a transfer that has fallen silent. Both are answered at once, the
// worker parks and posts nothing after the pause notice, and a resume goes on where it was.
TEST_F(DownloadThreadControl, PauseAndStopDoNotWaitForTheNetwork) {
  struct Case {
    const char* name;
    bool probeHeld;
  };
  for (const Case& c : {Case{"held probe", true}, Case{"silent transfer", false}}) {
    SCOPED_TRACE(c.name);
    const std::string body = PatternBody(kSize);
    HttpTestServer server;
    server.Route("/file.bin", Stalling(body, std::chrono::seconds(20)));
    HttpReply probe = HttpReply::Text("up");
    if (c.probeHeld) probe.stall = std::chrono::seconds(20);
    server.Route("/probe", probe);
    TempDir dir;
    DownloadRun run;
    run.Add(server.Url("/file.bin"), dir.File("file.bin"), kSize, 0);
    ASSERT_TRUE(run.Start(server.Url("/probe")));
    // Half the file is there and the rest held back; the silence has led to a probe.
    ASSERT_TRUE(WaitFor([&] { return CountPath(server, "/probe") >= 1; }));
    const uint64_t had = run.Item(0).GetDownloaded();
    EXPECT_EQ(had, kSize / 2 + 1);

    EXPECT_TRUE(AnsweredAtOnce([&] { return run.Pause(); }));
    const size_t probes = CountPath(server, "/probe");
    // Parked: no further probe or notice while paused.
    EXPECT_FALSE(WaitFor([&] { return CountPath(server, "/probe") > probes; },
                         std::chrono::milliseconds(1500)));
    EXPECT_EQ(run.Recorder().Codes(true).back(), STATUS_PAUSED);

    ASSERT_TRUE(run.Resume());
    // Silent again: the worker probes again.
    ASSERT_TRUE(WaitFor([&] { return CountPath(server, "/probe") > probes; }));
    EXPECT_TRUE(AnsweredAtOnce([&] { return run.Stop(); }));
    ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(5)));
    EXPECT_EQ(run.Recorder().Codes(),
              (std::vector<int>{STATUS_START, STATUS_PAUSED, STATUS_CONTINUE, STATUS_STOPPED}));
    EXPECT_EQ(run.Item(0).GetDownloaded(), had);
    EXPECT_EQ(ReadFileText(dir.File("file.bin")), body.substr(0, had));
  }
}

}  // namespace
