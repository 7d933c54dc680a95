// The whole program against what a bad network, a crash and a slow statistics service do to a
// download: killed at any moment and started again it finishes with the right files and writes
// nowhere else; a statistics service that answers late or never only delays the window.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <set>

#include "EndToEndFixture.h"

using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::HttpTestServer;
using test_support::ReadFileText;
using test_support::WaitFor;

namespace {

using namespace e2e;

bool SizeAbove(const std::string& path, uintmax_t size) {
  std::error_code error;
  const uintmax_t actual = fs::file_size(path, error);
  return !error && actual > size;
}

class CrashTest : public EndToEndTest {
 protected:
  bool WithLargeEntry() const override { return true; }

  // Every file the sandbox home holds outside the download folder, the working folder and what
  // the test itself put there.
  std::set<std::string> StrayFiles() const {
    const std::string home = sandbox_.File("home");
    std::set<std::string> stray;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
      if (!entry.is_regular_file()) continue;
      const std::string path = entry.path().string();
      if (path.rfind(Downloads() + "/", 0) == 0 || path.rfind(WorkDir(), 0) == 0 ||
          path.rfind(home + "/.config/glib-2.0/", 0) == 0)
        continue;
      stray.insert(path);
    }
    return stray;
  }
};

TEST_F(CrashTest, KilledAnywhereAndStartedAgainTheDownloadFinishesWhole) {
  const std::string volume2 = Downloads() + "/Data.zip.002";
  const std::string volume3 = Downloads() + "/Data.zip.003";
  const std::string large = Downloads() + "/music/large.raw";
  struct Point {
    const char* name;
    std::function<void()> prepare;  // the server's behaviour for this run
    std::function<bool()> reached;
  };
  const Point points[] = {
      {"early", [&] { Serve("Data.zip.001", Speed::Slow); },
       [&] { return server_.RequestCount() > 0; }},
      {"mid-file", [&] { Serve("Data.zip.002", Speed::Slow); },
       [&] { return SizeAbove(volume2, 8192); }},
      {"between files", [&] { Serve("Data.zip.003", Speed::Fast, -1, 3s); },
       [&] {
         return SizeAbove(volume2, File("Data.zip.002").bytes.size() - 1) && !SizeAbove(volume3, 0);
       }},
      {"during extraction", [] {},
       [&] { return SizeAbove(large, 0) && !SizeAbove(large, kLargeEntrySize - 1); }},
  };
  for (const Point& point : points) {
    SCOPED_TRACE(point.name);
    fs::remove_all(Downloads());
    for (const GameFile& file : files_) Serve(file.name, Speed::Fast);
    point.prepare();
    StartProgram("yes");
    Click(kBigButtonX, kBigButtonY);
    ASSERT_TRUE(WaitFor(point.reached, 60s, 1ms));
    kill(program_->Pid(), SIGKILL);
    program_->Wait(10s);
    // Removed before extraction began: no record may count volumes that are being joined.
    if (std::string(point.name) == "during extraction") {
      EXPECT_FALSE(fs::exists(ResumeRecord()));
    }

    for (const GameFile& file : files_) Serve(file.name, Speed::Fast);
    StartProgram("yes");
    Click(kBigButtonX, kBigButtonY);
    EXPECT_EQ(WaitForExit(), 0) << Messages();
    ExpectInstalled(Downloads());
  }
  EXPECT_EQ(StrayFiles(), std::set<std::string>{});
}

TEST_F(EndToEndTest, AStatisticsServiceThatAnswersLateOrNeverOnlyDelaysTheWindow) {
  // The first key arrives after the service's time limit, the first end report never.
  HttpTestServer seeds;
  std::atomic<int> keyRequests{0};
  std::atomic<int> endReports{0};
  seeds.SetHandler([&](const HttpRequest& request) {
    const std::string type = request.Path().substr(request.Path().rfind('/') + 1);
    if (type == "getthrowinterval")
      return HttpReply::Text(
          "{\"Description\":\"\",\"Milisecond\":1,\"Result\":true,\"ResultCode\":1}");
    HttpReply reply = HttpReply::Text(type == "getseedkey" ? "{\"Key\":\"k\",\"Result\":true}"
                                                           : "{\"Result\":true}");
    if (type == "getseedkey" && keyRequests++ == 0) reply.stall = 6s;
    if (type == "postend" && endReports++ == 0) reply.stall = HttpTestServer::kClientTimeout;
    return reply;
  });
  WriteDocuments(seeds.Url("/seed/"));

  StartProgram("ok");
  Click(kBigButtonX, kBigButtonY);
  EXPECT_EQ(WaitForExit(), 0) << ReadFileText(TodaysLog());
  EXPECT_EQ(Messages(), "");
  ExpectInstalled(Downloads());
  EXPECT_EQ(keyRequests, static_cast<int>(files_.size()));
  const std::string log = ReadFileText(TodaysLog());
  EXPECT_NE(log.find("Fail to request download status key"), std::string::npos) << log;
  EXPECT_NE(log.find("Fail to report download status"), std::string::npos) << log;
}

// Hosts that accept and never answer: the optional start-up fetches (the interval answer, a
// control image) are given up within seconds, and the configuration document within half a
// minute, so the player sees the window or the failure box soon.
TEST_F(EndToEndTest, SilentStartUpHostsAreGivenUpWithinSeconds) {
  HttpTestServer seeds;
  seeds.SetHandler([&](const HttpRequest& request) {
    const std::string type = request.Path().substr(request.Path().rfind('/') + 1);
    HttpReply reply = HttpReply::Text(type == "getseedkey" ? "{\"Key\":\"k\",\"Result\":true}"
                                                           : "{\"Result\":true}");
    if (type == "getthrowinterval" || type == "silent.png" || type == "game.xml")
      reply.stall = HttpTestServer::kClientTimeout;
    return reply;
  });
  WriteDocuments(seeds.Url("/seed/"));
  const std::string game = kStartupDir + "/game.xml";
  std::string xml = ReadFileText(game);
  const std::string control = "<ctrl id=\"download_file\" color=\"#E0E0E0\"/>";
  ASSERT_NE(xml.find(control), std::string::npos);
  xml.replace(xml.find(control), control.size(),
              "<ctrl id=\"download_file\" color=\"#E0E0E0\" img=\"" + seeds.Url("/img/silent.png") +
                  "\"/>");
  std::ofstream(game, std::ios::binary) << xml;

  auto start = std::chrono::steady_clock::now();
  StartProgram("ok");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "the window came late";
  Click(kBigButtonX, kBigButtonY);
  EXPECT_EQ(WaitForExit(), 0) << Messages();
  ExpectInstalled(Downloads());

  extraEnv_["LANTERNFLY_CONFIG_URL"] = seeds.Url("/config/game.xml");
  start = std::chrono::steady_clock::now();
  Launch("ok");
  EXPECT_EQ(WaitForExit(60s), 255);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 40s) << "the failure box came late";
  EXPECT_EQ(Messages().rfind("Error\t204\t", 0), 0u) << Messages();
}

// A long transfer over a connection that drops again and again and stalls once. The full size
// (1 GiB, a drop every 50 MiB) runs with LF_LARGE_TESTS=1; by default the same at 1/16th.
TEST_F(EndToEndTest, AFlakyLongTransferCompletesIdenticalWithOneReportOfEachKind) {
  const bool large = std::getenv("LF_LARGE_TESTS") != nullptr;
  const size_t size = large ? size_t(1) << 30 : size_t(64) << 20;
  const size_t dropEvery = size / 20;
  const std::string bytes = test_support::NoiseBytes(size, 9);
  files_.erase(files_.begin(), files_.begin() + 4);  // the installer and its signature stay
  files_.insert(files_.begin(), GameFile{"Big.bin", ""});
  actions_ = {{"execute", "Setup.sh"}};
  std::atomic<int> requests{0};
  server_.SetHandler([&](const HttpRequest& request) {
    if (request.Path() != "/files/Big.bin") return HttpReply::Text("", 404);
    if (request.method == "HEAD") {
      HttpReply head;
      head.headers = {{"Content-Length", std::to_string(size)}};
      return head;
    }
    const std::string range = request.Header("Range");
    const size_t first = range.rfind("bytes=", 0) == 0 ? std::stoull(range.substr(6)) : 0;
    HttpReply reply;
    reply.ignoreRange = true;
    reply.status = first == 0 ? 200 : 206;
    if (first > 0)
      reply.headers = {{"Content-Range", "bytes " + std::to_string(first) + "-" +
                                             std::to_string(size - 1) + "/" +
                                             std::to_string(size)}};
    reply.body = bytes.substr(first);
    if (reply.body.size() > dropEvery) reply.dropAfter = static_cast<long long>(dropEvery);
    if (requests++ == 3) reply.stall = 3s;
    return reply;
  });
  WriteDocuments();

  StartProgram("ok");
  Click(kBigButtonX, kBigButtonY);
  EXPECT_EQ(WaitForExit(std::chrono::minutes(large ? 20 : 5)), 0) << Messages();
  EXPECT_EQ(Messages(), "");
  EXPECT_TRUE(ReadFileText(Downloads() + "/Big.bin") == bytes);
  EXPECT_GE(requests, 20);
  const std::string reports = Reports();
  EXPECT_EQ(Count(reports, "\"type\":\"poststart\""), files_.size()) << reports;
  EXPECT_EQ(Count(reports, "\"type\":\"postend\""), files_.size()) << reports;
  EXPECT_EQ(Count(reports, "\"ok\":false"), 0u) << reports;
  EXPECT_TRUE(WaitFor([&] { return fs::exists(Downloads() + "/installed.txt"); }, 20s));
}

// The file-size limit stands in for a disk that fills: writes beyond it fail as on a full one.
TEST_F(EndToEndTest, ADiskThatFillsEndsWithAnErrorAndAnHonestRecord) {
  const size_t volumeSize = File("Data.zip.001").bytes.size();
  size_t largest = 0;
  for (const GameFile& file : files_) largest = std::max(largest, file.bytes.size());
  const struct {
    const char* name;
    size_t limit;  // bytes, a multiple of 512
    bool downloaded;
  } cases[] = {
      {"during the download", (volumeSize / 2) / 512 * 512, false},
      {"while joining the volumes", (largest / 512 + 2) * 512, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Downloads());
    fs::remove(ResumeRecord());
    fs::remove(tracePath_);
    launcher_ = {"/bin/sh", "-c",
                 "ulimit -f " + std::to_string(c.limit / 512) + " && exec \"$0\" \"$@\""};
    StartProgram("ok");
    Click(kBigButtonX, kBigButtonY);
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(Messages(), "Error\t804\tAn unexpected error occurred.\n");
    EXPECT_FALSE(fs::exists(Downloads() + "/installed.txt"));
    if (c.downloaded) {
      EXPECT_FALSE(fs::exists(ResumeRecord())) << "every file was complete";
      EXPECT_EQ(ReadFileText(Downloads() + "/Data.zip.001"), File("Data.zip.001").bytes)
          << "the first volume is cut back to what it was";
    } else {
      const std::string record = ReadFileText(ResumeRecord());
      const uintmax_t onDisk = fs::file_size(Downloads() + "/Data.zip.001");
      EXPECT_LE(onDisk, c.limit);
      EXPECT_NE(record.find("\"" + std::to_string(onDisk) + "\""), std::string::npos)
          << "the record holds what is on disk (" << onDisk << "), not the whole file\n"
          << record;
    }
  }
}

}  // namespace
