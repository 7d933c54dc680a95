// The real program killed with SIGKILL while it downloads: started again it opens in resume
// mode with the folder it was using, and Resume continues each file from the count its record
// kept on disk, ending with the game installed byte for byte.
#include <signal.h>

#include <map>
#include <regex>

#include "EndToEndFixture.h"

using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::ReadFileText;
using test_support::WaitFor;

namespace {

using namespace e2e;

uintmax_t SizeOf(const std::string& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

// File name -> downloaded_size of the record at `path`.
std::map<std::string, uint64_t> RecordCounts(const std::string& path) {
  std::map<std::string, uint64_t> counts;
  const std::string text = ReadFileText(path);
  static const std::regex entry(
      "<resume_file [^>]*url=\"[^\"]*/([^\"/]+)\"[^>]*downloaded_size=\"([0-9]+)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry);
       it != std::sregex_iterator(); ++it)
    counts[(*it)[1]] = std::stoull((*it)[2]);
  return counts;
}

TEST_F(EndToEndTest, KilledMidFileOrBetweenFilesResumesFromTheKeptCounts) {
  const std::string folder = sandbox_.File("Games/Lanternfly");
  const std::string volume2 = folder + "/Data.zip.002";
  const size_t size2 = File("Data.zip.002").bytes.size();
  struct Point {
    const char* name;
    std::function<void()> prepare;
    // Reached once the record on disk counts this much of the files.
    std::function<bool(const std::map<std::string, uint64_t>&)> reached;
  };
  const Point points[] = {
      // About four seconds for the file: the record is kept every two.
      {"mid-file",
       [&] {
         HttpReply reply;
         reply.body = File("Data.zip.002").bytes;
         reply.slowBytes = 2048;
         reply.slowInterval = 100ms;
         server_.Route("/files/Data.zip.002", reply);
       },
       [&](const std::map<std::string, uint64_t>& counts) {
         return counts.count("Data.zip.002") && counts.at("Data.zip.002") > 8192 &&
                SizeOf(volume2) > counts.at("Data.zip.002");
       }},
      {"between files", [&] { Serve("Data.zip.003", Speed::Fast, -1, 4s); },
       [&](const std::map<std::string, uint64_t>& counts) {
         return counts.count("Data.zip.002") && counts.at("Data.zip.002") == size2 &&
                counts.at("Data.zip.003") == 0;
       }},
  };
  for (const Point& point : points) {
    SCOPED_TRACE(point.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const GameFile& file : files_) Serve(file.name, Speed::Fast);
    point.prepare();
    StartProgram();
    ChooseFolder(folder);
    Click(kBigButtonX, kBigButtonY);
    std::map<std::string, uint64_t> kept;
    ASSERT_TRUE(
        WaitFor([&] { return point.reached(kept = RecordCounts(ResumeRecord())); }, 60s, 5ms))
        << ReadFileText(ResumeRecord()) << ReadFileText(TodaysLog()) << Messages();
    kill(program_->Pid(), SIGKILL);
    program_->Wait(10s);
    // What the record counts when the process died.
    kept = RecordCounts(ResumeRecord());
    ASSERT_EQ(kept.size(), files_.size()) << ReadFileText(ResumeRecord());
    const size_t requestsBefore = server_.Requests().size();

    for (const GameFile& file : files_) Serve(file.name, Speed::Fast);
    fs::remove(tracePath_);
    StartProgram();
    // Resume mode: no folder to choose, no question; the one button resumes.
    Click(kBigButtonX, kBigButtonY);
    EXPECT_EQ(WaitForExit(), 0) << Messages();
    EXPECT_EQ(Messages(), "");
    ExpectInstalled(folder);
    EXPECT_FALSE(fs::exists(Downloads() + "/Data.zip.001")) << "the default folder was used";

    // Each file's first request after the restart starts at its kept count; a file the record
    // counts whole is not asked for again.
    const std::vector<HttpRequest> requests = server_.Requests();
    for (const GameFile& file : files_) {
      long long first = -2;
      for (size_t i = requestsBefore; i < requests.size() && first == -2; ++i) {
        if (requests[i].method != "GET" || requests[i].Path() != "/files/" + file.name) continue;
        const std::string range = requests[i].Header("Range");
        first = range.rfind("bytes=", 0) == 0 ? std::stoll(range.substr(6)) : -1;
      }
      if (kept.at(file.name) == file.bytes.size()) {
        EXPECT_EQ(first, -2) << file.name << " was complete and verified by its count";
      } else {
        EXPECT_EQ(first, static_cast<long long>(kept.at(file.name))) << file.name;
      }
    }
  }
}

}  // namespace
