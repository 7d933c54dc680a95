// The download thread against the loopback test server: what each kind of reply leaves on disk,
// the requests it sends, the events of every end, and the faults it must ride out.
#include "download/DownloadThread.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DownloadRun.h"
#include "HttpTestServer.h"
#include "ProcessResources.h"
#include "TempDir.h"
#include "WaitFor.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kSize = 5000;

std::vector<std::string> RangesOf(const HttpTestServer& server, const std::string& path) {
  std::vector<std::string> ranges;
  for (const HttpRequest& request : server.Requests())
    if (request.Path() == path && request.method == "GET") ranges.push_back(request.Header("Range"));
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
  const Case cases[] = {
      {"fresh", HttpReply::Text(body), "", kSize, true, 0, {"bytes=0-5000"}, STATUS_START, body},
      {"continued", HttpReply::Text(body), body.substr(0, 1000), kSize, true, 1000,
       {"bytes=1000-5000"}, STATUS_CONTINUE, body},
      // The whole file after the 1000 bytes would corrupt it: the file starts again.
      {"range ignored", WithoutRange(HttpReply::Text(body)), body.substr(0, 1000), kSize, true,
       1000, {"bytes=1000-5000"}, STATUS_CONTINUE, body},
      {"size unknown", HttpReply::Text(body), "", 0, false, 0, {"bytes=0-"}, STATUS_START, body},
      {"size unknown, continued", HttpReply::Text(body), body.substr(0, 1000), 0, false, 1000,
       {"bytes=1000-"}, STATUS_CONTINUE, body},
      {"no length, range ignored", WithoutRange(unsized), body.substr(0, 1000), 0, false, 1000,
       {"bytes=1000-"}, STATUS_CONTINUE, body},
      {"chunked", chunked, "", kSize, true, 0, {"bytes=0-5000"}, STATUS_START, body},
      // Longer than the remote file: not complete, fetched again.
      {"longer on disk", HttpReply::Text(body), std::string(6000, 'j'), kSize, true, 6000,
       {"bytes=0-5000"}, STATUS_START, body},
      // The disk holds fewer bytes than the count says: the count follows the disk.
      {"count beyond the disk", HttpReply::Text(body), body.substr(0, 700), kSize, true, 1000,
       {"bytes=700-5000"}, STATUS_CONTINUE, body},
      {"empty remote file", HttpReply::Text(""), "", 0, false, 0, {"bytes=0-"}, STATUS_START, ""},
  };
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
    EXPECT_EQ(run.Recorder().Codes(), (std::vector<int>{c.firstCode, STATUS_FILE_DONE, STATUS_NONE}));
    EXPECT_EQ(run.Item(0).GetDownloaded(), c.expected.size());
    EXPECT_EQ(run.Item(0).GetSize(), c.expected.size());
    EXPECT_TRUE(run.Item(0).IsSizeKnown());
    const auto events = run.Recorder().Events();
    EXPECT_EQ(events.back().id, ID_DOWNLOAD_COMPLETED);
    EXPECT_EQ(events[events.size() - 2].status.message, wxString::FromUTF8(server.Url("/file.bin").c_str()));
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

// More files than the process may hold open at once.
TEST(DownloadThreadReplies, ListLongerThanTheOpenFileLimit) {
  HttpTestServer server;
  server.SetHandler([](const HttpRequest& request) { return HttpReply::Text(request.Path()); });
  TempDir dir;
  DownloadRun run;
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "/f" + std::to_string(i);
    run.Add(server.Url(name), dir.File(name.substr(1)), name.size(), 0);
  }
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = 128;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const bool started = run.Start(server.Url("/probe"));
  const bool ended = started && run.WaitForEnd(std::chrono::seconds(60));
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(ended);
  EXPECT_EQ(run.Recorder().Events().back().id, ID_DOWNLOAD_COMPLETED);
  for (int i = 0; i < kFiles; i += 37)
    EXPECT_EQ(ReadFileText(dir.File("f" + std::to_string(i))), "/f" + std::to_string(i));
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

// Three failing attempts end in the error path; nothing of the failures reaches the file.
TEST(DownloadThreadFaults, ThreeFailedAttemptsStop) {
  const std::string body = PatternBody(kSize);
  // A 206 that does not start at the byte asked for, an error status, and an unwritable file.
  HttpReply misplaced = HttpReply::Text(body.substr(0, 4000), 206);
  misplaced.headers.emplace_back("Content-Range", "bytes 0-3999/5000");
  struct Case {
    const char* name;
    HttpReply reply;
    bool writable;
  };
  const Case cases[] = {
      {"misplaced range", misplaced, true},
      {"error status", HttpReply::Text("gone", 404), true},
      {"unwritable file", HttpReply::Text(body), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.Route("/file.bin", c.reply);
    server.Route("/probe", HttpReply::Text("up"));
    TempDir dir;
    const std::string path = c.writable ? dir.File("file.bin") : dir.File("missing/file.bin");
    if (c.writable) dir.Write("file.bin", body.substr(0, 1000));
    DownloadRun run;
    run.Add(server.Url("/file.bin"), path, kSize, c.writable ? 1000 : 0);
    ASSERT_TRUE(run.Start(server.Url("/probe")));
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(RangesOf(server, "/file.bin").size(), 3u);
    if (c.writable) {
      EXPECT_EQ(ReadFileText(path), body.substr(0, 1000));
      EXPECT_EQ(run.Item(0).GetDownloaded(), 1000u);
    }
    // The error notice always arrives, even right after another notice (the window ends the
    // download on it), and the stop notice comes last.
    EXPECT_EQ(run.Recorder().Codes(),
              (std::vector<int>{c.writable ? STATUS_CONTINUE : STATUS_START, STATUS_ERROR,
                                STATUS_STOPPED}));
    EXPECT_EQ(run.Recorder().Events().back().id, ID_DOWNLOAD_STOPPED);
  }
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
  const std::string deadProbe = "http://127.0.0.1:" + std::to_string(HttpTestServer::UnusedPort()) + "/";
  ASSERT_TRUE(run.Start(deadProbe));
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(run.Recorder().Codes(),
            (std::vector<int>{STATUS_START, STATUS_ERROR, STATUS_STOPPED}));
  const auto events = run.Recorder().Events();
  EXPECT_EQ(events[events.size() - 2].status.message, "E_UNEXPECTED");
  EXPECT_EQ(events[events.size() - 2].id, ID_DOWNLOAD_STATUS);
  EXPECT_EQ(events.back().id, ID_DOWNLOAD_STOPPED);
  // The counts stay as they were, for the resume record.
  EXPECT_EQ(run.Item(0).GetDownloaded(), std::filesystem::file_size(dir.File("file.bin")));
  EXPECT_GT(run.Item(0).GetDownloaded(), 0u);
}

HttpReply Trickling(const std::string& body) {
  HttpReply reply = HttpReply::Text(body);
  reply.slowBytes = 100;
  reply.slowInterval = std::chrono::milliseconds(20);
  return reply;
}

TEST(DownloadThreadControl, StopDuringATransfer) {
  const std::string body = PatternBody(kSize);
  HttpTestServer server;
  server.Route("/file.bin", Trickling(body));
  server.Route("/probe", HttpReply::Text("up"));
  TempDir dir;
  DownloadRun run;
  run.Add(server.Url("/file.bin"), dir.File("file.bin"), kSize, 0);
  ASSERT_TRUE(run.Start(server.Url("/probe")));
  ASSERT_TRUE(WaitFor([&] { return run.Item(0).GetDownloaded() > 0; }));
  EXPECT_TRUE(run.Stop());
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(run.Recorder().Codes(), (std::vector<int>{STATUS_START, STATUS_STOPPED}));
  EXPECT_EQ(run.Recorder().Events().back().id, ID_DOWNLOAD_STOPPED);
  const uint64_t kept = run.Item(0).GetDownloaded();
  EXPECT_LT(kept, kSize);
  EXPECT_EQ(ReadFileText(dir.File("file.bin")), body.substr(0, kept));
}

// However a download ends (complete, failed, stopped), its worker leaves no file, socket or
// thread behind beyond the one connection the process keeps for the next transfer.
TEST(DownloadThreadControl, WorkersLeaveNoDescriptorOrThreadBehind) {
  const std::string body = PatternBody(kSize);
  HttpTestServer server;
  server.Route("/file.bin", HttpReply::Text(body));
  server.Route("/slow.bin", Trickling(body));
  server.Route("/probe", HttpReply::Text("up"));
  TempDir dir;
  auto run = [&](const std::string& path, bool stop) {
    fs::remove(dir.File("file.bin"));
    DownloadRun download;
    download.Add(server.Url(path), dir.File("file.bin"), kSize, 0);
    ASSERT_TRUE(download.Start(server.Url("/probe")));
    if (stop) {
      ASSERT_TRUE(WaitFor([&] { return download.Item(0).GetDownloaded() > 0; }));
      download.Stop();
    }
    ASSERT_TRUE(download.WaitForEnd());
  };
  run("/file.bin", false);  // the kept connection exists from here on
  const ProcessResources before = ProcessResources::Now();
  run("/slow.bin", true);
  run("/missing.bin", false);
  run("/file.bin", false);
  EXPECT_TRUE(WaitFor([&] { return ProcessResources::Now() == before; }))
      << ProcessResources::Now() << " after, " << before << " before";
}

TEST(DownloadThreadControl, PauseHoldsProgressUntilResume) {
  const std::string body = PatternBody(kSize);
  HttpTestServer server;
  server.Route("/file.bin", Trickling(body));
  server.Route("/probe", HttpReply::Text("up"));
  TempDir dir;
  DownloadRun run;
  run.Add(server.Url("/file.bin"), dir.File("file.bin"), kSize, 0);
  ASSERT_TRUE(run.Start(server.Url("/probe")));
  ASSERT_TRUE(WaitFor([&] { return run.Item(0).GetDownloaded() >= 1000; }));
  ASSERT_TRUE(run.Pause());
  const uint64_t atPause = run.Item(0).GetDownloaded();
  // Nothing is written while paused (an observation window, not a synchronisation).
  EXPECT_FALSE(WaitFor([&] { return run.Item(0).GetDownloaded() != atPause; },
                       std::chrono::milliseconds(400)));
  ASSERT_TRUE(run.Resume());
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(ReadFileText(dir.File("file.bin")), body);
  const std::vector<int> codes = run.Recorder().Codes(true);
  const auto paused = std::find(codes.begin(), codes.end(), STATUS_PAUSED);
  ASSERT_NE(paused, codes.end());
  ASSERT_NE(paused + 1, codes.end());
  EXPECT_EQ(*(paused + 1), STATUS_CONTINUE);
  EXPECT_EQ(run.Recorder().Codes().back(), STATUS_NONE);
  const auto events = run.Recorder().Events();
  for (const PostedStatus& posted : events) {
    if (posted.status.code != STATUS_PAUSED) continue;
    EXPECT_EQ(posted.status.fileDownloaded, atPause);
    EXPECT_EQ(posted.id, ID_DOWNLOAD_STATUS);
  }
}

}  // namespace
