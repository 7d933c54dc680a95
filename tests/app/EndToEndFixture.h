// The whole program as a player uses it: the real executable on the test display, clicked with
// xdotool, downloading from a loopback file server, reporting to the reference receiver, and
// extracting and starting a signed installer. Message boxes are read from the program's trace
// file and answered through its answer variable.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <wx/datetime.h>

#include "ChildProcess.h"
#include "HttpTestServer.h"
#include "NoiseBytes.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "app/BaseInfo.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// These values come from macros set by the build. kStartupDir is a shared directory outside the
// sandbox, and WriteDocuments rewrites game.xml and lang.xml there on every SetUp.
inline const std::string kProgram = LF_PROGRAM_UNDER_TEST;
inline const std::string kStartupDir = LF_STARTUP_DIR;
inline const std::string kFixtures = LF_FIXTURES_DIR;
inline const std::string kSourceDir = LF_SOURCE_DIR;
inline const std::string kReceiver = LF_REPORT_RECEIVER;
// This title is written into game.xml by WriteDocuments and matched exactly, anchored with ^ and
// $, by the xdotool search in StartProgram, so both uses must stay identical.
inline const std::string kTitle = "Lanternfly End To End";

// Window-relative points of the fixed layout.
constexpr int kBigButtonX = 467 + 30, kBigButtonY = 375 + 18;  // download, resume, pause
// Like the other points, this is relative to the window whose id StartProgram stored in window_,
// because Click passes that id to xdotool mousemove.
constexpr int kCloseX = 600, kCloseY = 17;
// This point opens the directory dialog that ChooseFolder waits for.
constexpr int kFolderButtonX = 480, kFolderButtonY = 436;

// Runs the command through popen and returns all of its standard output; the exit status is not
// examined, and a failed popen yields an empty string.
inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// True only when std::system reports status 0; the zip and openssl steps in MakeGame are asserted
// with it.
inline bool System(const std::string& command) { return std::system(command.c_str()) == 0; }

// Overlapping matches count, because each search resumes one byte after the previous hit:
// Count("aaa", "aa") finds positions 0 and 1 and returns 2.
inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test runs in its own sandbox. SetUp builds and serves the game, starts the report receiver
// and writes the configuration; a test then calls StartProgram, clicks, and waits for the exit.
// server_ and receiver_ live for the whole test, so their requests and reports build up across
// several program runs.
class EndToEndTest : public test_support::SandboxTest {
 protected:
  // name is both the served path under /files/ and the target used in game.xml actions; bytes are
  // the exact served content, and their size is written as the file's hash attribute.
  struct GameFile {
    std::string name;
    std::string bytes;
  };

  // The order is required: MakeGame fills files_ before Serve and WriteDocuments walk it, and
  // StartReceiver sets receiverPort_ before WriteDocuments puts it into the seed URLs.
  void SetUp() override {
    test_support::SandboxTest::SetUp();
    MakeGame();
    // Every file starts out fast; tests call Serve again for a name to change how that one file is
    // sent.
    for (const GameFile& file : files_) Serve(file.name, Speed::Fast);
    StartReceiver();
    WriteDocuments();
    // Only a path at this point; Launch hands it to the program through LANTERNFLY_MESSAGE_TRACE,
    // and Messages reads it.
    tracePath_ = sandbox_.File("messages.txt");
    // The directory dialog then reads a typed path (see ChooseFolder).
    sandbox_.Write("home/.config/glib-2.0/settings/keyfile",
                   "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
  }

  // Resets the program before the receiver and both before the sandbox's own TearDown, the reverse
  // of their start order.
  void TearDown() override {
    program_.reset();
    receiver_.reset();
    test_support::SandboxTest::TearDown();
  }

  // 64 shifted left by 20 is 67,108,864 bytes of zeros.
  static constexpr size_t kLargeEntrySize = size_t(64) << 20;
  // Subclasses override this to add music/large.raw; MakeGame and ExpectInstalled both consult it,
  // so the built tree and the expected tree stay the same.
  virtual bool WithLargeEntry() const { return false; }

  // The game: a tree packed into one archive split into three volumes, one plain archive, and
  // an installer script with its signature.
  void MakeGame() {
    // zip runs inside this directory, so the entries in Data.zip start with data/ and those in
    // Music.zip start with music/.
    const std::string tree = sandbox_.File("source");
    sandbox_.Write("source/data/levels/one.bin", test_support::NoiseBytes(90000, 1));
    sandbox_.Write("source/data/levels/two.bin", test_support::NoiseBytes(70000, 2));
    sandbox_.Write("source/data/readme.txt", "Lanternfly test data\n");
    sandbox_.Write("source/music/theme.ogg", test_support::NoiseBytes(60000, 3));
    // Extracting it takes long enough to be caught in the middle.
    if (WithLargeEntry())
      sandbox_.Write("source/music/large.raw", std::string(kLargeEntrySize, '\0'));
    // Data.zip and Music.zip land in the sandbox root, which is where the following ReadFileText
    // calls look for them.
    ASSERT_TRUE(
        System("cd '" + tree + "' && zip -qr ../Data.zip data && zip -qr ../Music.zip music"));
    const std::string data = test_support::ReadFileText(sandbox_.File("Data.zip"));
    // Adding one makes three pieces always cover the whole archive, and substr shortens the last
    // one. For a 100-byte archive, third is 34 and the pieces are 34, 34 and 32 bytes.
    const size_t third = data.size() / 3 + 1;
    for (int i = 0; i < 3; ++i)
      files_.push_back({"Data.zip.00" + std::to_string(i + 1), data.substr(i * third, third)});
    // The final files_ order is the three volumes, Music.zip, Setup.sh and Setup.sh.sig, which
    // gives them ids 1 to 6 in game.xml.
    files_.push_back({"Music.zip", test_support::ReadFileText(sandbox_.File("Music.zip"))});
    // Like most installers it finds its payload beside itself, wherever it is started from.
    const std::string setup =
        sandbox_.Write("Setup.sh",
                       "#!/bin/sh\n"
                       "here=$(dirname \"$0\")\n"
                       "fds=$(for f in /proc/$$/fd/*; do readlink \"$f\"; done)\n"
                       "printf '%s\\n' \"$fds\" > \"$here/inherited.txt\"\n"
                       "cd /\n"
                       "if [ -f \"$here/data/readme.txt\" ]; then cp \"$here/data/readme.txt\" "
                       "\"$here/installed.tmp\"; fi\n"
                       "echo \"installed $*\" >> \"$here/installed.tmp\" && mv "
                       "\"$here/installed.tmp\" \"$here/installed.txt\"\n");
    // Signs the script bytes exactly as written with the demo publisher key. The script must not
    // change after this step, because the served Setup.sh is read back from the same file.
    ASSERT_TRUE(System("openssl dgst -sha256 -sign '" + kSourceDir +
                       "/demo/keys/demo-publisher-private.pem' -out '" + setup + ".sig' '" + setup +
                       "'"));
    files_.push_back({"Setup.sh", test_support::ReadFileText(setup)});
    files_.push_back({"Setup.sh.sig", test_support::ReadFileText(setup + ".sig")});
  }

  // Fast and Slow only choose the pacing values set in Serve.
  enum class Speed { Fast, Slow };
  // `restarts`: every reply sends the file from its start, whatever range was asked for.
  void Serve(const std::string& name, Speed speed, long long dropAfter = -1,
             std::chrono::milliseconds stall = 0ms, bool restarts = false) {
    // Routes each files_ entry with a matching name; a name not in files_ routes nothing.
    for (const GameFile& file : files_) {
      if (file.name != name) continue;
      test_support::HttpReply reply;
      reply.body = file.bytes;
      // Slow pairs 4096 bytes with 100 ms and Fast pairs 32768 with 10 ms. The tests that stop a
      // download use Slow for Data.zip.002, so they can see more than 8192 bytes on disk and click
      // close before the file finishes.
      reply.slowBytes = speed == Speed::Slow ? 4096 : 32768;
      reply.slowInterval = speed == Speed::Slow ? 100ms : 10ms;
      // -1 by default; one test passes 20000 so that the connection ends after that many bytes.
      reply.dropAfter = dropAfter;
      reply.stall = stall;
      reply.ignoreRange = restarts;
      // The path must match the URLs written into game.xml and the paths filtered by RangesOf.
      server_.Route("/files/" + name, reply);
    }
  }

  // With --port 0 the receiver picks its own port and writes it to portFile. The file is polled
  // for up to 20 s until it is non-empty, then parsed. Records go to ReportsPath as one JSON
  // object per line.
  void StartReceiver() {
    const std::string portFile = sandbox_.File("receiver.port");
    receiver_ = std::make_unique<test_support::ChildProcess>(
        std::vector<std::string>{kReceiver, "--port", "0", "--port-file", portFile, "--out",
                                 ReportsPath(), "--interval", "1", "--private-key",
                                 kSourceDir + "/demo/keys/demo-report-private.pem"},
        std::map<std::string, std::string>{});
    ASSERT_TRUE(
        test_support::WaitFor([&] { return !test_support::ReadFileText(portFile).empty(); }, 20s));
    receiverPort_ = std::stoi(test_support::ReadFileText(portFile));
  }

  std::string ReportsPath() const { return sandbox_.File("reports.jsonl"); }
  std::string Reports() const { return test_support::ReadFileText(ReportsPath()); }

  // The opened report messages of one file, in the order they arrived: "postseed" messages
  // and the "postend" statuses ("20", "21", "30", ...).
  struct FileReports {
    uint64_t downloadBytes = 0;  // the sum of "DownloadByte" over its progress reports
    std::vector<std::string> endStatuses;
  };
  // Lines that fail to parse or whose "ok" is false are skipped. A record belongs to `name` only
  // if its FileURL ends with "/" plus the name, so ".../files/XMusic.zip" does not count for
  // "Music.zip".
  FileReports ReportsOfFile(const std::string& name) const {
    FileReports result;
    std::istringstream lines(Reports());
    for (std::string line; std::getline(lines, line);) {
      Json::Value record;
      if (!Json::Reader().parse(line, record) || !record["ok"].asBool()) continue;
      const Json::Value& message = record["message"];
      const std::string url = message["ActionInfo"]["FileURL"].asString();
      // The length test comes first, so the offset handed to compare never wraps below zero.
      if (url.size() < name.size() + 1 ||
          url.compare(url.size() - name.size() - 1, std::string::npos, "/" + name) != 0)
        continue;
      const std::string type = record["type"].asString();
      if (type == "postseed")
        result.downloadBytes += std::stoull(message["Seed"]["DownloadByte"].asString());
      if (type == "postend") result.endStatuses.push_back(message["Seed"]["SeedStatus"].asString());
    }
    return result;
  }
  // Counts over all files and, unlike ReportsOfFile, does not look at "ok".
  size_t CountEndStatus(const std::string& status) const {
    std::istringstream lines(Reports());
    size_t n = 0;
    for (std::string line; std::getline(lines, line);) {
      Json::Value record;
      if (Json::Reader().parse(line, record) && record["type"].asString() == "postend" &&
          record["message"]["Seed"]["SeedStatus"].asString() == status)
        ++n;
    }
    return n;
  }

  // The statistics addresses are the receiver's unless `seedBase` names another service.
  void WriteDocuments(std::string seedBase = "") const {
    const std::string seeds = seedBase.empty()
                                  ? "http://127.0.0.1:" + std::to_string(receiverPort_) + "/seed/"
                                  : seedBase;
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gameconfig>\n"
        << "<patch version=\"1.0\" url=\"\" hash=\"\"/>\n<files>\n";
    int id = 1;
    for (const GameFile& file : files_) {
      // The hash attribute carries the byte count of the served file, not a digest.
      xml << "<file group=\"client\" url=\"" << server_.Url("/files/" + file.name) << "\" hash=\""
          << file.bytes.size() << "\" id=\"" << id++ << "\"/>\n";
    }
    xml << "</files>\n<actions>\n";
    // Actions appear in actions_ order: extract the first Data volume, extract Music.zip, then run
    // Setup.sh.
    for (const auto& [type, target] : actions_)
      xml << "<action type=\"" << type << "\" target=\"" << target << "\"/>\n";
    xml << "</actions>\n<seeds>\n";
    // Each of the five report types gets its own URL, the base followed by the type name.
    for (const char* type : {"getthrowinterval", "getseedkey", "poststart", "postseed", "postend"})
      xml << "<seed type=\"" << type << "\" url=\"" << seeds << type << "\"/>\n";
    xml << "</seeds>\n<window id=\"e2e\" title=\"" << kTitle << "\" font=\"DejaVu Sans 9\" "
        << "color=\"#252525\">\n"
        << "<ctrl id=\"download_file\" color=\"#E0E0E0\"/>\n"
        << "<ctrl id=\"download_rate\" color=\"#BDBDBD\">#{speed}</ctrl>\n"
        << "<ctrl id=\"remaining_time\" color=\"#BDBDBD\">%H:%M:%S</ctrl>\n"
        << "<ctrl id=\"progress_text\" color=\"#FFFFFF\">#{downloaded} / #{total}</ctrl>\n"
        << "<ctrl id=\"download\" color=\"#FFFFFF\">${S_BTN_DOWNLOAD}</ctrl>\n"
        << "<ctrl id=\"resume\" color=\"#FFFFFF\">${S_BTN_RESUME}</ctrl>\n"
        << "<ctrl id=\"pause\" color=\"#FFFFFF\">${S_BTN_PAUSE}</ctrl>\n"
        << "<ctrl id=\"download_text\" color=\"#BDBDBD\"/>\n"
        << "<ctrl id=\"download_select\" color=\"#E0E0E0\">${S_BTN_SELECT_FOLDER}</ctrl>\n"
        << "<ctrl id=\"resumer_name\">Lanternfly Test Setup</ctrl>\n"
        << "</window>\n</gameconfig>\n";
    fs::create_directories(kStartupDir);
    // The temporary stream writes the whole document and is closed at the end of this statement.
    std::ofstream(kStartupDir + "/game.xml", std::ios::binary) << xml.str();
    fs::copy_file(kFixtures + "/e2e-lang.xml", kStartupDir + "/lang.xml",
                  fs::copy_options::overwrite_existing);
  }

  // Starts the program and waits until its window is on screen.
  void StartProgram(const std::string& answer = "") {
    // The answer is set once per launch, so every question in that run gets the same reply.
    Launch(answer);
    ASSERT_TRUE(test_support::WaitFor(
        [&] {
          window_ =
              Shell("xdotool search --onlyvisible --name '^" + kTitle + "$' 2>/dev/null | head -1");
          // Polling also stops when the program has exited, so an early crash fails at the
          // assertion below with the trace instead of after 60 s.
          return !window_.empty() || !program_->Running();
        },
        60s));
    ASSERT_FALSE(window_.empty()) << "the window did not appear\n" << Messages();
  }

  // Starts the program without waiting for anything.
  void Launch(const std::string& answer = "") {
    // GSETTINGS_BACKEND=keyfile makes the dialog read the keyfile that SetUp writes. LANG is C and
    // LC_ALL is empty.
    std::map<std::string, std::string> env = {{"LANTERNFLY_MESSAGE_TRACE", tracePath_},
                                              {"LANTERNFLY_MESSAGE_ANSWER", answer},
                                              {"GSETTINGS_BACKEND", "keyfile"},
                                              {"LANG", "C"},
                                              {"LC_ALL", ""}};
    // std::map::insert keeps existing keys, so extraEnv_ can add variables but cannot replace the
    // five set above.
    env.insert(extraEnv_.begin(), extraEnv_.end());
    // When launcher_ is not empty, its words come first, followed by the program path and
    // --from-test as arguments to it.
    std::vector<std::string> argv = launcher_;
    argv.insert(argv.end(), {kProgram, "--from-test"});
    // A second launch in the same test replaces the previous ChildProcess; the tests call it only
    // after WaitForExit.
    program_ = std::make_unique<test_support::ChildProcess>(argv, env);
  }

  // Uses window_, so it works only after StartProgram has found the window.
  void Click(int x, int y) const {
    Shell("xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " +
          std::to_string(y) + " click 1");
  }

  // Picks `folder` in the directory dialog the way a person types a path into it.
  void ChooseFolder(const std::string& folder) {
    // The steps are: open the dialog, wait up to 30 s for it, focus it, open the location field
    // with ctrl+l, clear it with ctrl+a and BackSpace, type the path, accept it, then wait until
    // the dialog has closed.
    Click(kFolderButtonX, kFolderButtonY);
    std::string dialog;
    ASSERT_TRUE(test_support::WaitFor(
        [&] {
          dialog = Shell(
              "xdotool search --onlyvisible --name '^Select a directory$' 2>/dev/null | head -1");
          return !dialog.empty();
        },
        30s));
    Shell("xdotool windowfocus --sync " + dialog + " key ctrl+l ctrl+a BackSpace");
    Shell("xdotool type --delay 12 '" + folder + "'");
    std::this_thread::sleep_for(600ms);  // the chooser completes typed paths after a pause
    // After the pause, Delete removes any completed suffix the chooser has selected, so Return
    // accepts exactly the typed path.
    Shell("xdotool key Delete Return");
    ASSERT_TRUE(test_support::WaitFor(
        [&] {
          return Shell("xdotool search --onlyvisible --name '^Select a directory$' 2>/dev/null")
              .empty();
        },
        30s));
  }

  // Tests compare the result with 0 to check that the program ended on its own with exit code 0
  // within the limit.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit = 120s) {
    return program_->Wait(limit);
  }

  std::string Messages() const { return test_support::ReadFileText(tracePath_); }

  std::string WorkDir() const {
    // Uses the program's own BaseInfo key of configUrl_, so a test that moves the configuration,
    // such as HeldProbeTest, gets a different working directory. The trailing "/" lets
    // ResumeRecord and TodaysLog append a plain file name.
    const wxString key = BaseInfo::ComputeInstanceKey(wxString::FromUTF8(configUrl_.c_str()));
    return sandbox_.File("home/.local/share/QUORVA/lanternfly_under_test/" +
                         std::string(key.utf8_str()) + "/");
  }
  std::string ResumeRecord() const { return WorkDir() + "resumer.xml"; }
  std::string TodaysLog() const {
    // The log name is the current local date in %Y-%m-%d form.
    return WorkDir() + std::string(wxDateTime::Now().Format("%Y-%m-%d").utf8_str()) + ".log";
  }
  // Tests that never call ChooseFolder expect the download and the installation here.
  std::string Downloads() const { return sandbox_.File("home/Downloads"); }

  // Throws std::runtime_error for a name that is not in files_.
  const GameFile& File(const std::string& name) const {
    for (const GameFile& file : files_)
      if (file.name == name) return file;
    throw std::runtime_error("no such game file");
  }

  // The first byte asked for by every GET of one file, in order (-1: no Range header).
  std::vector<long long> RangesOf(const std::string& name) const {
    std::vector<long long> starts;
    // HEAD requests are skipped. server_ keeps requests from every run in the test, which is why
    // callers note the count before a run.
    for (const test_support::HttpRequest& request : server_.Requests()) {
      if (request.method != "GET" || request.Path() != "/files/" + name) continue;
      const std::string range = request.Header("Range");
      // rfind at position 0 is a starts-with test; stoll stops at the "-", so "bytes=8192-" gives
      // 8192.
      starts.push_back(range.rfind("bytes=", 0) == 0 ? std::stoll(range.substr(6)) : -1);
    }
    return starts;
  }

  // The game is installed in `folder`: the tree is there byte for byte, no archive is left,
  // and the verified installer ran there.
  void ExpectInstalled(const std::string& folder) const {
    // A subclass that adds the large entry also expects it here.
    std::vector<std::string> paths = {"data/levels/one.bin", "data/levels/two.bin",
                                      "data/readme.txt", "music/theme.ogg"};
    if (WithLargeEntry()) paths.push_back("music/large.raw");
    for (const std::string& path : paths) {
      EXPECT_TRUE(test_support::ReadFileText(folder + "/" + path) ==
                  test_support::ReadFileText(sandbox_.File("source/" + path)))
          << path;
    }
    for (const char* archive : {"Data.zip.001", "Data.zip.002", "Data.zip.003", "Music.zip"})
      EXPECT_FALSE(fs::exists(folder + "/" + archive)) << archive;
    // Waits up to 20 s because the installer can outlive the program. The script writes
    // installed.tmp and renames it, so once installed.txt exists its content is complete.
    EXPECT_TRUE(test_support::WaitFor([&] { return fs::exists(folder + "/installed.txt"); }, 20s));
    // The readme copy is there only if the script found data/ beside its own path after cd /, and
    // "installed " ends in a space because it was started with no arguments.
    EXPECT_EQ(test_support::ReadFileText(folder + "/installed.txt"),
              "Lanternfly test data\ninstalled \n")
        << "the installer did not find its payload through its own path";
    // A complete installation leaves no resume record.
    EXPECT_FALSE(fs::exists(ResumeRecord()));
  }

  test_support::HttpTestServer server_;
  // Merged in by Launch, which keeps its own five variables over any of these.
  std::map<std::string, std::string> extraEnv_;  // for the program, on top of StartProgram's
  // Where the program reads its game configuration (LANTERNFLY_CONFIG_URL when a test moves it).
  std::string configUrl_ = kStartupDir + "/game.xml";
  std::vector<GameFile> files_;
  // Written into game.xml by WriteDocuments; a change made after SetUp takes effect only if
  // WriteDocuments is called again.
  std::vector<std::pair<std::string, std::string>> actions_ = {
      {"uncompress", "Data.zip.001"}, {"uncompress", "Music.zip"}, {"execute", "Setup.sh"}};
  std::unique_ptr<test_support::ChildProcess> receiver_;
  int receiverPort_ = 0;
  std::unique_ptr<test_support::ChildProcess> program_;
  // Empty by default, in which case the program is started directly.
  std::vector<std::string> launcher_;  // runs the program when not empty
  std::string window_;
  std::string tracePath_;
};

}  // namespace e2e
