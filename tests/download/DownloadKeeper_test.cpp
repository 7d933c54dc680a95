// The download worker's keeping of the resume record and its verification of the files: the
// order of the stable-storage calls (the data of a file before the record that counts it), and
// what a file whose bytes differ from its digest costs.
#include "download/DownloadKeeper.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DescriptorName.h"
#include "DownloadRun.h"
#include "HttpTestServer.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "download/DownloadMessages.h"
#include "download/Sha256.h"
#include "platform/file_access.h"
#include "platform/stable_storage.h"

using lf::DownloadKeeper;
using lf::FileCount;
using lf::RecordKeeper;
using lf::RecordWriter;
using lf::Sha256;
using lf::StableStorage;
using lf::SystemStableStorage;
using test_support::DescriptorName;
using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::HttpTestServer;
using test_support::LogOf;
using test_support::ReadFileText;
using test_support::TempDir;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr size_t kSize = 5000;

std::string DigestOf(const std::string& bytes) {
  Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  return sha.HexDigest();
}

// The real calls, each one noted first: what it was, on which file, and (for a data sync) how
// long the file was then; for a record written, the counts it holds.
class RecordingStorage : public StableStorage {
 public:
  struct Call {
    std::string what;  // "data", "write", "rename", "folder"
    std::string path;
    uint64_t size = 0;
    std::map<std::string, uint64_t> counts;  // "write": file name -> count
  };

  bool SyncData(int fd) override {
    Note({"data", DescriptorName(fd), static_cast<uint64_t>(lf::SizeOf(fd)), {}});
    return StableStorage::SyncData(fd);
  }
  bool WriteNew(const std::string& path, const std::string& bytes) override {
    Call call{"write", path, 0, {}};
    std::istringstream lines(bytes);
    std::string name;
    uint64_t count = 0;
    while (lines >> name >> count) call.counts[name] = count;
    Note(call);
    return StableStorage::WriteNew(path, bytes);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    Note({"rename", to, 0, {}});
    return StableStorage::Rename(from, to);
  }
  bool SyncFolder(const std::string& folder) override {
    Note({"folder", folder, 0, {}});
    return StableStorage::SyncFolder(folder);
  }

  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }

 private:
  void Note(const Call& call) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(call);
  }
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// A record of "name count" lines, so that the test can read what each write counted.
RecordWriter NameCountWriter() {
  return [](const std::vector<FileCount>& counts) {
    std::string text;
    for (const FileCount& count : counts) {
      const std::string url(count.url.utf8_str().data());
      text += url.substr(url.rfind('/') + 1) + " " + std::to_string(count.downloaded) + "\n";
    }
    return text;
  };
}

TEST(DownloadKeeper, EveryRecordCountsOnlyBytesSyncedBeforeIt) {
  const std::string first = PatternBody(200000), second = PatternBody(120000);
  HttpTestServer server;
  for (const auto& [path, body] : {std::pair{"/one.bin", &first}, std::pair{"/two.bin", &second}}) {
    HttpReply reply = HttpReply::Text(*body);
    reply.slowBytes = 8192;
    reply.slowInterval = 20ms;
    server.Route(path, reply);
  }
  server.Route("/probe", HttpReply::Text("up"));
  TempDir dir;
  // Resumed: the first 50000 bytes of one.bin are already there, from an earlier run.
  dir.Write("one.bin", first.substr(0, 50000));
  RecordingStorage storage;
  const std::string record = dir.File("record.txt");
  DownloadRun run;
  run.Add(server.Url("/one.bin"), dir.File("one.bin"), first.size(), 50000);
  run.Add(server.Url("/two.bin"), dir.File("two.bin"), second.size(), 0);
  run.SetKeeper(std::make_unique<DownloadKeeper>(
      std::make_unique<RecordKeeper>(record, NameCountWriter(), storage), DownloadKeeper::Digests{},
      100ms));
  ASSERT_TRUE(run.Start(server.Url("/probe")));
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_EQ(run.Recorder().Codes().back(), STATUS_NONE);

  const std::vector<RecordingStorage::Call> calls = storage.Calls();
  std::map<std::string, uint64_t> synced;  // file -> its length at its last data sync
  size_t writes = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const RecordingStorage::Call& call = calls[i];
    SCOPED_TRACE("call " + std::to_string(i) + ": " + call.what + " " + call.path);
    if (call.what == "data") synced[call.path] = call.size;
    if (call.what != "write") continue;
    ++writes;
    for (const auto& [name, count] : call.counts) {
      if (count > 0) {
        EXPECT_GE(synced[name], count) << name << " counted before its bytes were synced";
      }
    }
    // Written beside the record, then renamed over it, then its folder synced.
    EXPECT_EQ(fs::path(call.path).parent_path(), fs::path(record).parent_path());
    ASSERT_LT(i + 2, calls.size());
    EXPECT_EQ(calls[i + 1].what, "rename");
    EXPECT_EQ(calls[i + 1].path, record);
    EXPECT_EQ(calls[i + 2].what, "folder");
    EXPECT_EQ(calls[i + 2].path, dir.Path().string());
  }
  // The start, a few while bytes arrive (about 1.2 s of transfer at one every 100 ms), each
  // file's end.
  EXPECT_GE(writes, 6u);
  // The resumed file's old bytes were synced before the first record counted them.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].what, "data");
  EXPECT_EQ(calls[0].path, "one.bin");
  EXPECT_EQ(calls[1].what, "write");
  EXPECT_EQ(calls[1].counts.at("one.bin"), 50000u);
  // The first file's end was recorded whole while the second one came. (A keep still pending
  // at the completion is dropped: the window removes the record then.)
  bool firstWhole = false;
  std::map<std::string, uint64_t> last;
  for (const RecordingStorage::Call& call : calls) {
    if (call.what != "write") continue;
    last = call.counts;
    firstWhole = firstWhole || (call.counts.at("one.bin") == first.size() &&
                                call.counts.at("two.bin") < second.size());
  }
  EXPECT_TRUE(firstWhole);
  std::string lastText;
  for (const auto& [name, count] : last) lastText += name + " " + std::to_string(count) + "\n";
  EXPECT_EQ(ReadFileText(record), lastText) << "the last record written is the one in place";
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.Path())) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 3u) << "no temporary record is left";
}

// A record path the disk refuses: the download goes on, one warning says so.
TEST(DownloadKeeper, ARecordThatCannotBeWrittenCostsOneWarning) {
  const std::string body = PatternBody(kSize);
  HttpTestServer server;
  server.Route("/file.bin", HttpReply::Text(body));
  TempDir dir;
  DownloadRun run;
  run.Add(server.Url("/file.bin"), dir.File("file.bin"), kSize, 0);
  const std::string record = dir.File("missing/record.txt");
  run.SetKeeper(std::make_unique<DownloadKeeper>(
      std::make_unique<RecordKeeper>(record, NameCountWriter(), SystemStableStorage()),
      DownloadKeeper::Digests{}));
  const auto lines = LogOf([&] {
    ASSERT_TRUE(run.Start(server.Url("/probe")));
    ASSERT_TRUE(run.WaitForEnd());
  });
  EXPECT_EQ(lines, std::vector<std::string>{"[W] " + std::string(download_messages::kKeepFailed) +
                                            record});
  EXPECT_EQ(ReadFileText(dir.File("file.bin")), body);
}

TEST(DownloadKeeper, FilesAreVerifiedAgainstTheirDigest) {
  const std::string body = PatternBody(kSize);
  std::string damaged = body;
  damaged[kSize / 2] ^= 0x20;  // one flipped bit, as a bad cache or a rewriting proxy leaves
  const std::string good = DigestOf(body);
  struct Case {
    const char* name;
    std::string digest;  // what the configuration names
    std::string onDisk;  // before the start
    uint64_t downloaded;
    std::vector<std::string> served;  // the body of each GET in turn (the last one repeats)
    std::vector<std::string> ranges;
    bool completes;
  };
  const std::string upper = [&] {
    std::string text = good;
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }();
  // clang-format off
  const Case cases[] = {
      {"right bytes", good, "", 0, {body}, {"bytes=0-5000"}, true},
      {"digest in capitals", upper, "", 0, {body}, {"bytes=0-5000"}, true},
      {"resumed: its old bytes are hashed first", good, body.substr(0, 2000), 2000, {body}, {"bytes=2000-5000"}, true},
      {"resumed on damaged old bytes: fetched again whole", good, damaged.substr(0, 3000), 3000, {body}, {"bytes=3000-5000", "bytes=0-5000"}, true},
      {"complete but damaged on disk: fetched again", good, damaged, kSize, {body}, {"bytes=0-5000"}, true},
      {"damaged once by the server, right the second time", good, "", 0, {damaged, body}, {"bytes=0-5000", "bytes=0-5000"}, true},
      {"always damaged", good, "", 0, {damaged}, {"bytes=0-5000", "bytes=0-5000"}, false},
      {"no digest: not verified", "", "", 0, {damaged}, {"bytes=0-5000"}, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    std::atomic<size_t> gets{0};
    server.SetHandler([&](const HttpRequest& request) {
      if (request.Path() == "/probe") return HttpReply::Text("up");
      const size_t n = request.method == "GET" ? gets++ : 0;
      return HttpReply::Text(c.served[std::min(n, c.served.size() - 1)]);
    });
    TempDir dir;
    if (!c.onDisk.empty()) dir.Write("file.bin", c.onDisk);
    DownloadRun run;
    run.Add(server.Url("/file.bin"), dir.File("file.bin"), kSize, c.downloaded);
    DownloadKeeper::Digests digests;
    if (!c.digest.empty()) digests[wxString::FromUTF8(server.Url("/FILE.bin").c_str())] = c.digest;
    run.SetKeeper(std::make_unique<DownloadKeeper>(nullptr, digests));
    const auto lines = LogOf([&] {
      ASSERT_TRUE(run.Start(server.Url("/probe")));
      ASSERT_TRUE(run.WaitForEnd());
    });

    std::vector<std::string> ranges;
    for (const HttpRequest& request : server.Requests())
      if (request.method == "GET" && request.Path() == "/file.bin")
        ranges.push_back(request.Header("Range"));
    EXPECT_EQ(ranges, c.ranges);
    const std::string bad = DigestOf(damaged);
    const std::string retry = "[W] " + download_messages::DigestLine(
                                           download_messages::kDigestRetry, "file.bin", good, bad);
    if (c.completes) {
      EXPECT_EQ(run.Recorder().Codes().back(), STATUS_NONE);
      EXPECT_EQ(ReadFileText(dir.File("file.bin")), c.digest.empty() ? damaged : body);
      const bool retried =
          c.name == std::string("resumed on damaged old bytes: fetched again whole") ||
          c.name == std::string("complete but damaged on disk: fetched again") ||
          c.name == std::string("damaged once by the server, right the second time");
      EXPECT_EQ(lines.size(), retried ? 1u : 0u);
      if (retried && !lines.empty()) {
        EXPECT_EQ(lines[0].rfind("[W] " + std::string(download_messages::kDigestRetry) +
                                     "file.bin, expected " + good,
                                 0),
                  0u)
            << lines[0];
      }
    } else {
      EXPECT_EQ(run.Recorder().Codes(),
                (std::vector<int>{STATUS_START, STATUS_START, STATUS_ERROR, STATUS_STOPPED}));
      EXPECT_EQ(lines,
                (std::vector<std::string>{
                    retry, "[E] " + download_messages::DigestLine(download_messages::kDigestFailed,
                                                                  "file.bin", good, bad)}));
      // Bytes that are not the publisher's are not kept, nor counted.
      EXPECT_EQ(fs::file_size(dir.File("file.bin")), 0u);
      EXPECT_EQ(run.Item(0).GetDownloaded(), 0u);
    }
  }
}

}  // namespace
