// End-to-end runs of the whole program: fresh download, stop and keep, stop and discard, a close
// while the network holds the probe, errors, files already in the folder, and the idle window.
#include <atomic>
#include <mutex>
#include <optional>

#include "EndToEndFixture.h"

using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::HttpTestServer;
using test_support::ReadFileText;
using test_support::WaitFor;

namespace {

using namespace e2e;

// A folder is chosen, Download is pressed and the run must finish with exit code 0. The tree must
// be installed there with an empty trace, and the installer must not have inherited the
// downloader's log or archives. Every file is reported started and ended exactly once, with no
// report rejected.
TEST_F(EndToEndTest, FreshDownloadIntoAChosenFolderIsExtractedInstalledAndReported) {
  StartProgram();
  const std::string folder = sandbox_.File("Games/Lanternfly");
  fs::create_directories(folder);
  ChooseFolder(folder);
  Click(kBigButtonX, kBigButtonY);
  EXPECT_EQ(WaitForExit(), 0) << Messages();

  ExpectInstalled(folder);
  EXPECT_EQ(Messages(), "") << "a download without trouble asks nothing";
  // The installer gets none of the downloader's own files: not its log, not the downloads.
  const std::string inherited = ReadFileText(folder + "/inherited.txt");
  // Setup.sh lists the targets of its own open descriptors through /proc, so an empty file would
  // mean the listing never ran.
  EXPECT_FALSE(inherited.empty());
  EXPECT_EQ(inherited.find(TodaysLog()), std::string::npos) << inherited;
  EXPECT_EQ(inherited.find(".zip"), std::string::npos) << inherited;
  const std::string reports = Reports();
  // Six files means at least six getseedkey and postseed records, and exactly six poststart and
  // postend records.
  EXPECT_GE(Count(reports, "\"type\":\"getseedkey\""), files_.size()) << reports;
  EXPECT_EQ(Count(reports, "\"type\":\"poststart\""), files_.size()) << reports;
  EXPECT_GE(Count(reports, "\"type\":\"postseed\""), files_.size()) << reports;
  EXPECT_EQ(Count(reports, "\"type\":\"postend\""), files_.size()) << reports;
  EXPECT_EQ(Count(reports, "\"ok\":false"), 0u) << reports;
}

// Answering yes to the close question must keep the partial file, create the desktop shortcut and
// write a resume record. A second start must then ask the server for exactly the kept offset.
TEST_F(EndToEndTest, StopAndKeepThenResumeContinuesFromTheSavedCounts) {
  Serve("Data.zip.002", Speed::Slow);
  StartProgram("yes");
  Click(kBigButtonX, kBigButtonY);
  const std::string partial = Downloads() + "/Data.zip.002";
  // More than 8192 bytes of a slow file on disk means the close arrives in the middle of
  // Data.zip.002.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(partial) && fs::file_size(partial) > 8192; }, 60s));
  Click(kCloseX, kCloseY);
  EXPECT_EQ(WaitForExit(), 0);

  EXPECT_NE(Messages().find("Stop\t"), std::string::npos) << Messages();
  EXPECT_NE(
      Messages().find("Shortcut Created\t804\tA shortcut on the desktop continues the download."),
      std::string::npos)
      << Messages();
  EXPECT_TRUE(fs::exists(sandbox_.File("home/Desktop/Lanternfly Test Setup.desktop")));
  const std::string record = ReadFileText(ResumeRecord());
  // Read after the exit, when the program can no longer add bytes to the file.
  const uint64_t kept = fs::file_size(partial);
  EXPECT_LT(kept, File("Data.zip.002").bytes.size());
  // The size is looked up in quotes, e.g. "12288" for 12288 kept bytes, as the record stores it.
  EXPECT_NE(record.find("\"" + std::to_string(kept) + "\""), std::string::npos)
      << "the record holds the bytes on disk (" << kept << ")\n"
      << record;
  EXPECT_EQ(CountEndStatus("21"), 1u) << "one stop report\n" << Reports();
  // The progress reports for the file add up to exactly the kept bytes.
  EXPECT_EQ(ReportsOfFile("Data.zip.002").downloadBytes, kept) << Reports();
  fs::remove(ReportsPath());

  // Started again (as the shortcut does), the window offers only to resume.
  Serve("Data.zip.002", Speed::Fast);
  // Removing the trace makes Messages show only the second run's questions.
  fs::remove(tracePath_);
  StartProgram();
  Click(kBigButtonX, kBigButtonY);
  EXPECT_EQ(WaitForExit(), 0) << Messages();
  const std::vector<long long> ranges = RangesOf("Data.zip.002");
  ASSERT_FALSE(ranges.empty());
  // The last GET of the file must start at the kept size: 12288 kept bytes means Range
  // bytes=12288-.
  EXPECT_EQ(ranges.back(), static_cast<long long>(kept));
  ExpectInstalled(Downloads());
}

// Answering no must remove every downloaded file and the record while still sending the stop
// report. A second run answered with cancel must finish the download and install it.
TEST_F(EndToEndTest, StopQuestionAnsweredNoDiscardsAndCancelGoesOn) {
  Serve("Data.zip.002", Speed::Slow);
  StartProgram("no");
  Click(kBigButtonX, kBigButtonY);
  const std::string partial = Downloads() + "/Data.zip.002";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(partial) && fs::file_size(partial) > 8192; }, 60s));
  Click(kCloseX, kCloseY);
  EXPECT_EQ(WaitForExit(), 0);
  EXPECT_FALSE(fs::exists(ResumeRecord()));
  for (const GameFile& file : files_)
    EXPECT_FALSE(fs::exists(Downloads() + "/" + file.name)) << file.name;
  EXPECT_EQ(CountEndStatus("21"), 1u) << "a discarded download sends its stop report\n"
                                      << Reports();
  // The question paused the transfer first ("10"); the stop ends it.
  EXPECT_EQ(ReportsOfFile("Data.zip.002").endStatuses, (std::vector<std::string>{"10", "21"}))
      << Reports();

  fs::remove(tracePath_);
  // Nothing was kept by the first run, so this run downloads from the beginning again.
  StartProgram("cancel");
  Click(kBigButtonX, kBigButtonY);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(partial) && fs::file_size(partial) > 8192; }, 60s));
  Click(kCloseX, kCloseY);
  // A non-empty trace shows that the close question was asked before the run went on to finish.
  ASSERT_TRUE(WaitFor([&] { return !Messages().empty(); }));
  EXPECT_EQ(WaitForExit(), 0) << "the download went on to its end";
  ExpectInstalled(Downloads());
}

// Music.zip fails mid-file: the error is shown, the stop keeps the finished files in the resume
// record, and the file's reports count each arrived byte only once.
TEST_F(EndToEndTest, ServerDyingMidFileShowsTheErrorReportsAndKeepsTheRecord) {
  // The same first 20000 bytes every time, then the connection dies: no attempt gets further.
  Serve("Music.zip", Speed::Fast, 20000, 0ms, true);
  StartProgram("ok");
  Click(kBigButtonX, kBigButtonY);
  EXPECT_EQ(WaitForExit(), 0);

  EXPECT_NE(Messages().find("Error\t804\tAn unexpected error occurred."), std::string::npos)
      << Messages();
  const std::string record = ReadFileText(ResumeRecord());
  EXPECT_NE(record.find("Music.zip"), std::string::npos) << record;
  EXPECT_TRUE(fs::exists(sandbox_.File("home/Desktop/Lanternfly Test Setup.desktop")));
  EXPECT_NE(record.find("\"" + std::to_string(File("Data.zip.003").bytes.size()) + "\""),
            std::string::npos)
      << "finished files are recorded whole\n"
      << record;
  const std::string reports = Reports();
  // Three finished files; the failed one ends with its error, then the stop.
  EXPECT_EQ(Count(reports, "\"type\":\"postend\""), 5u) << reports;
  const FileReports failed = ReportsOfFile("Music.zip");
  EXPECT_EQ(failed.endStatuses, (std::vector<std::string>{"30", "21"})) << reports;
  // Each attempt resends the same opening bytes, so summing every attempt would exceed the file's
  // size on disk.
  EXPECT_EQ(failed.downloadBytes, fs::file_size(Downloads() + "/Music.zip"))
      << "the bytes that arrived, counted once\n"
      << reports;
}

// A corrupted Music.zip still downloads completely but fails to extract. The error is shown once,
// the extracted Data tree and the failed archive remain, and the installer never runs.
TEST_F(EndToEndTest, AnArchiveThatFailsToExtractStartsNoInstaller) {
  for (GameFile& file : files_) {
    if (file.name != "Music.zip") continue;
    // Flips bits in bytes 100 to 3999 in place. The size, which is what game.xml lists for the
    // file, is unchanged, so the download itself still completes.
    for (size_t i = 100; i < 4000; ++i) file.bytes[i] = static_cast<char>(file.bytes[i] ^ 0x5a);
  }
  // Must come after the change, so that the route serves the corrupted bytes.
  Serve("Music.zip", Speed::Fast);
  StartProgram("ok");
  Click(kBigButtonX, kBigButtonY);
  EXPECT_EQ(WaitForExit(), 0);

  EXPECT_EQ(Messages(), "Error\t804\tAn unexpected error occurred.\n");
  EXPECT_EQ(ReadFileText(Downloads() + "/data/levels/one.bin"),
            ReadFileText(sandbox_.File("source/data/levels/one.bin")));
  EXPECT_TRUE(fs::exists(Downloads() + "/Music.zip")) << "the failed archive is kept";
  EXPECT_FALSE(fs::exists(Downloads() + "/installed.txt"));
  EXPECT_FALSE(fs::exists(ResumeRecord())) << "the download itself was complete";
}

TEST_F(EndToEndTest, AnInstallerReplacedBetweenItsCheckAndItsStartIsNotStarted) {
  // owner_all makes the script readable, writable and executable for its owner.
  const std::string evil =
      sandbox_.Write("evil.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/evil-ran\"\n");
  fs::permissions(evil, fs::perms::owner_all);
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The preloaded library receives the source and target paths through these variables. Launch's
  // own variables do not include these keys, so all four reach the program.
  extraEnv_ = {
      {"LD_PRELOAD", LF_SWAP_ON_START},
      {"LF_SWAP_FROM", evil},
      {"LF_SWAP_TO", Downloads() + "/Setup.sh"},
      // The preloaded library comes before the sanitizer's runtime in a sanitizer build.
      {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
  StartProgram("ok");
  Click(kBigButtonX, kBigButtonY);
  EXPECT_EQ(WaitForExit(), 0) << Messages();

  // evil.sh is gone, which shows the preloaded library really moved it onto Setup.sh, so the
  // checks below test a real replacement.
  EXPECT_FALSE(fs::exists(evil)) << "the swap did not happen";
  EXPECT_EQ(ReadFileText(Downloads() + "/data/readme.txt"), "Lanternfly test data\n");
  const std::string log = ReadFileText(TodaysLog());
  EXPECT_EQ(
      Count(log, "Not started, the file changed after its check : " + Downloads() + "/Setup.sh"),
      1u)
      << log;
  EXPECT_FALSE(fs::exists(Downloads() + "/evil-ran"));
  EXPECT_FALSE(fs::exists(Downloads() + "/installed.txt"));
  EXPECT_EQ(Messages(), "");
}

// For each answer, half of Data.zip.001 is placed in Downloads before the start. "yes" must
// continue from that half and "no" must start again from byte 0.
TEST_F(EndToEndTest, FilesAlreadyInTheFolderAreContinuedOrReplaced) {
  const std::string& first = File("Data.zip.001").bytes;
  const size_t half = first.size() / 2;
  for (const char* answer : {"yes", "no"}) {
    SCOPED_TRACE(answer);
    fs::remove_all(Downloads());
    sandbox_.Write("home/Downloads/Data.zip.001", first.substr(0, half));
    fs::remove(tracePath_);
    // server_ keeps requests from the earlier answer's run, so ranges[before] below is this run's
    // first GET of the file.
    const size_t before = RangesOf("Data.zip.001").size();
    StartProgram(answer);
    Click(kBigButtonX, kBigButtonY);
    EXPECT_EQ(WaitForExit(), 0) << Messages();
    EXPECT_NE(Messages().find("Resume\t"), std::string::npos) << Messages();
    const std::vector<long long> ranges = RangesOf("Data.zip.001");
    ASSERT_GT(ranges.size(), before);
    // For "no", 0 means an explicit Range of bytes=0-, while -1 would mean a GET without any Range
    // header.
    EXPECT_EQ(ranges[before], std::string(answer) == "yes" ? static_cast<long long>(half) : 0);
    ExpectInstalled(Downloads());
  }
}

// Closing before any download starts shows no question and leaves no resume record.
TEST_F(EndToEndTest, ClosingTheIdleWindowEndsWithoutAQuestion) {
  StartProgram();
  Click(kCloseX, kCloseY);
  EXPECT_EQ(WaitForExit(), 0);
  EXPECT_EQ(Messages(), "");
  EXPECT_FALSE(fs::exists(ResumeRecord()));
}

// The network stops answering in the middle of a file: the transfer falls silent and the
// worker asks the configuration's location, which the server then holds as long as it may.
// The close button's question appears while that probe is still held, and each answer is
// carried out with the right files.
class HeldProbeTest : public EndToEndTest, public testing::WithParamInterface<const char*> {
 protected:
  // Both the held probe and the silent transfer last as long as the test server keeps a client
  // waiting.
  static constexpr auto kHold = HttpTestServer::kClientTimeout;

  void SetUp() override {
    // The base SetUp writes game.xml first, so the file read below is the current configuration.
    EndToEndTest::SetUp();
    const std::string xml = ReadFileText(kStartupDir + "/game.xml");
    // Start-up reads the configuration once; every later request is a probe.
    configServer_.SetHandler([this, xml](const HttpRequest&) {
      HttpReply reply = HttpReply::Text(xml);
      // The post-increment gives 0 to the first request alone; the second request sees 1 and is
      // held for kHold.
      if (configRequests_++ == 0) return reply;
      std::lock_guard<std::mutex> guard(mutex_);
      // Only the earliest probe's time is kept, under mutex_, because FirstProbe reads it from the
      // test thread.
      if (!firstProbe_) firstProbe_ = std::chrono::steady_clock::now();
      reply.stall = kHold;
      return reply;
    });
    // Changing configUrl_ also changes WorkDir, and with it the resume record that the test
    // checks.
    configUrl_ = configServer_.Url("/game.xml");
    extraEnv_["LANTERNFLY_CONFIG_URL"] = configUrl_;
    // Silent before its status line for as long as the server may hold a client.
    Serve("Data.zip.002", Speed::Fast, -1, kHold);
  }

  // Returns a copy taken under the lock.
  std::optional<std::chrono::steady_clock::time_point> FirstProbe() {
    std::lock_guard<std::mutex> guard(mutex_);
    return firstProbe_;
  }

  HttpTestServer configServer_;
  // Atomic because the handler increments it outside mutex_.
  std::atomic<int> configRequests_{0};
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> firstProbe_;
};

TEST_P(HeldProbeTest, TheCloseQuestionAppearsWhileTheProbeIsHeld) {
  const std::string answer = GetParam();
  StartProgram(answer);
  Click(kBigButtonX, kBigButtonY);
  // The first probe shows that the transfer has gone silent and the program has started probing.
  ASSERT_TRUE(WaitFor([&] { return FirstProbe().has_value(); }, 60s)) << Messages();
  Click(kCloseX, kCloseY);
  ASSERT_TRUE(WaitFor([&] { return Messages().find("Stop\t") != std::string::npos; }, 60s));
  // Less than kHold since the first probe means the question was shown while that probe was still
  // being held.
  EXPECT_LT(std::chrono::steady_clock::now() - *FirstProbe(), kHold)
      << "the question waited for the probe";

  const std::string first = Downloads() + "/Data.zip.001";
  const std::string held = Downloads() + "/Data.zip.002";
  if (answer == "yes") {
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_NE(Messages().find("Shortcut Created\t"), std::string::npos) << Messages();
    // The first volume finished before the silence, so it is kept whole; Data.zip.002 is kept
    // partial and listed in the record.
    EXPECT_EQ(ReadFileText(first), File("Data.zip.001").bytes);
    EXPECT_TRUE(fs::exists(held));
    const std::string record = ReadFileText(ResumeRecord());
    EXPECT_NE(record.find("Data.zip.002"), std::string::npos) << record;
  } else if (answer == "no") {
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_FALSE(fs::exists(ResumeRecord()));
    for (const GameFile& file : files_)
      EXPECT_FALSE(fs::exists(Downloads() + "/" + file.name)) << file.name;
  } else {
    // Cancel: the download goes on once the server answers again, and ends installed.
    EXPECT_EQ(WaitForExit(180s), 0) << Messages();
    EXPECT_EQ(Messages().find("Shortcut Created\t"), std::string::npos) << Messages();
    ExpectInstalled(Downloads());
  }
}

// Runs the test once each with the answers yes, no and cancel.
INSTANTIATE_TEST_SUITE_P(Answers, HeldProbeTest, testing::Values("yes", "no", "cancel"));

}  // namespace
