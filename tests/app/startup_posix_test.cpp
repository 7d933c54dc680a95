// Start-up of the real program, run as a process with its document locations pointing into
// LF_STARTUP_DIR. Message boxes are answered through the program's test seam and read back
// from its trace file.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <wx/datetime.h>

#include "ChildProcess.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "app/AppMessages.h"
#include "app/BaseInfo.h"
#include "config/GameConfigMessages.h"

using test_support::ChildProcess;
using test_support::ReadFileText;
using test_support::SandboxTest;
using test_support::WaitFor;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Paths fixed at compile time: the program that is started as a child, the folder it reads
// lang.xml and game.xml from, and the fixture folder whose documents are copied into that folder.
const std::string kProgram = LF_PROGRAM_UNDER_TEST;
const std::string kStartupDir = LF_STARTUP_DIR;
const std::string kFixtures = LF_FIXTURES_DIR;

// Style values as the message box seam writes them (hex).
const std::string kErrorStyle = "204";        // wxOK | wxICON_ERROR
// These strings are compared as text against the second tab-separated field of each trace line
// that Line builds.
const std::string kInformationStyle = "804";  // wxOK | wxICON_INFORMATION

// Each test starts the real program as a child process inside the sandbox. It controls which
// documents sit in the start-up folder, and it judges the run by the exit code, the message trace
// and the day's log in the program's working folder.
class StartupTest : public SandboxTest {
 protected:
  // The base SetUp runs first because sandbox_ is used below. Both documents are removed so that
  // each test begins with neither and adds only what it needs. Without this, a document left by an
  // earlier test would change what a missing-document test sees.
  void SetUp() override {
    SandboxTest::SetUp();
    fs::create_directories(kStartupDir);
    fs::remove(kStartupDir + "/lang.xml");
    fs::remove(kStartupDir + "/game.xml");
    tracePath_ = sandbox_.File("messages.txt");
  }

  // The overwrite option lets a test, or a loop inside one, put a document in place more than once
  // without copy_file failing on the existing file.
  void UseDocument(const std::string& fixture, const std::string& as) {
    fs::copy_file(kFixtures + "/" + fixture, kStartupDir + "/" + as,
                  fs::copy_options::overwrite_existing);
  }

  // The fixture holds the nine-character placeholder @VERSION@. An empty version simply removes
  // it, which is how the version gate is given no version at all. Binary mode writes the text byte
  // for byte.
  void UseGameConfig(const std::string& version) {
    std::string text = ReadFileText(kFixtures + "/game.xml");
    text.replace(text.find("@VERSION@"), 9, version);
    std::ofstream(kStartupDir + "/game.xml", std::ios::binary) << text;
  }

  // How many start-ups have reached their last step: the resume check writes to the log.
  size_t ResumeChecks() const {
    // Each start-up that gets this far writes one such line, so the count rises by one per start.
    // Searching again from at + 1 counts every occurrence, including those on later lines.
    const std::string log = ReadFileText(TodaysLog());
    size_t count = 0;
    for (size_t at = log.find(kResumeCheck); at != std::string::npos;
         at = log.find(kResumeCheck, at + 1))
      ++count;
    return count;
  }
  // Used as the sign that a start-up passed every earlier check without stopping.
  bool ReachedResumeCheck() const { return ResumeChecks() > 0; }
  static constexpr const char* kResumeCheck = "[D] Check resume : ";

  // The trace path tells the program where to write each message box. The answer ok lets a box
  // return at once instead of waiting for a person. The locale variables are fixed so that each
  // run sees the same locale whatever the test machine has set.
  std::map<std::string, std::string> Environment() const {
    return {{"LANTERNFLY_MESSAGE_TRACE", tracePath_},
            {"LANTERNFLY_MESSAGE_ANSWER", "ok"},
            {"LANG", "C"},
            {"LC_ALL", ""},
            {"LC_MESSAGES", ""}};
  }

  // Entries in extra replace base entries of the same name, so a test can add variables or
  // override them. The program path can be a renamed copy. The extra argument is passed as argv[1]
  // on every start.
  std::unique_ptr<ChildProcess> Start(const std::string& program = kProgram,
                                      const std::map<std::string, std::string>& extra = {}) const {
    std::map<std::string, std::string> environment = Environment();
    for (const auto& [name, value] : extra) environment[name] = value;
    return std::make_unique<ChildProcess>(std::vector<std::string>{program, "--ignored-argument"},
                                          environment);
  }

  // The trace holds one Line per message box shown, in order, so comparing the whole text also
  // proves that no other box appeared.
  std::string Messages() const { return ReadFileText(tracePath_); }

  // The folder is the sandboxed home's share path, then the executable's name, then the instance
  // key computed from the game.xml path. A copy under another name therefore gets the same key but
  // a different folder.
  std::string WorkDir(const std::string& exeName = "lanternfly_under_test") const {
    const wxString key =
        BaseInfo::ComputeInstanceKey(wxString::FromUTF8(kStartupDir + "/game.xml"));
    return sandbox_.File("home/.local/share/QUORVA/" + exeName + "/" + std::string(key.utf8_str()) +
                         "/");
  }

  // The log is named after the local date in the %Y-%m-%d format, so the file checked is the one
  // for the day the test runs.
  std::string TodaysLog(const std::string& exeName = "lanternfly_under_test") const {
    return WorkDir(exeName) + std::string(wxDateTime::Now().Format("%Y-%m-%d").utf8_str()) + ".log";
  }

  // Set anew in each SetUp. Tests remove this file between cases so that Messages shows only the
  // boxes from the latest start.
  std::string tracePath_;
};

// One message box as the trace writes it, for example "Error\t204\tThe downloader could not
// start.\n".
std::string Line(const std::string& title, const std::string& style, const std::string& text) {
  return title + "\t" + style + "\t" + text + "\n";
}

// An exit code of -1 shows up as 255 through the 8-bit process status. The \\r\\n in the expected
// text is the two-character sequence backslash r backslash n, as the trace records it, not a real
// line break.
TEST_F(StartupTest, MissingLanguageDocumentShowsFixedEnglishTextAndExitsMinusOne) {
  auto program = Start();
  EXPECT_EQ(program->Wait(60s), 255);
  EXPECT_EQ(Messages(), Line("Error", kErrorStyle,
                             "An unknown error occurred during initialization. \\r\\n"
                             "Please restart the downloader."));
  EXPECT_FALSE(fs::exists(WorkDir())) << "nothing is made before the texts are loaded";
}

// With the texts present but game.xml absent, the box shows the translated start-up text, and the
// log adds the detail under its detail(3) label.
TEST_F(StartupTest, MissingGameConfigurationShowsInitTextAndLogsTheDetail) {
  UseDocument("lang.xml", "lang.xml");
  auto program = Start();
  EXPECT_EQ(program->Wait(60s), 255);
  EXPECT_EQ(Messages(), Line("Error", kErrorStyle, "The downloader could not start."));
  const std::string log = ReadFileText(TodaysLog());
  EXPECT_NE(log.find("[E] The downloader could not start.\n detail(3) : "
                     "Fail to get game configuration information.\n"),
            std::string::npos)
      << log;
}

// A download file the program could not name is the publisher's to see at the first start.
TEST_F(StartupTest, DownloadFileWithoutANameShowsInitTextAndLogsTheUrl) {
  // The fixture's URL is 35 characters long. Replacing it with one whose path ends in a folder
  // leaves the program no file name to save the download under.
  UseDocument("lang.xml", "lang.xml");
  UseGameConfig("1.0");
  const std::string url = "http://127.0.0.1:9/files/?name=client.zip";
  std::string text = ReadFileText(kStartupDir + "/game.xml");
  text.replace(text.find("http://127.0.0.1:9/files/client.zip"), 35, url);
  std::ofstream(kStartupDir + "/game.xml", std::ios::binary) << text;
  auto program = Start();
  EXPECT_EQ(program->Wait(60s), 255);
  EXPECT_EQ(Messages(), Line("Error", kErrorStyle, "The downloader could not start."));
  const std::string log = ReadFileText(TodaysLog());
  EXPECT_NE(log.find(std::string(game_config_messages::kNoFileName) + url + "\n"),
            std::string::npos)
      << log;
  // The failure happens while the configuration is read, before start-up reaches its last step.
  EXPECT_FALSE(ReachedResumeCheck());
}

// Only a version that reads as a number above one stops start-up, with an information box titled
// Notice. Empty and non-numeric versions let the program go on.
TEST_F(StartupTest, VersionGateStopsOnlyForNewerVersions) {
  UseDocument("lang.xml", "lang.xml");
  struct Case {
    std::string version;
    bool stops;
  };
  for (const Case& c : {Case{"1.1", true}, Case{"2", true}, Case{"1.0", false}, Case{"1.00", false},
                        Case{"0.5", false}, Case{"", false}, Case{"beta", false}}) {
    SCOPED_TRACE("version \"" + c.version + "\"");
    // The trace and the working folder are cleared on each pass, so the log and the messages
    // checked belong to this case only.
    fs::remove(tracePath_);
    fs::remove_all(WorkDir());
    UseGameConfig(c.version);
    auto program = Start();
    if (c.stops) {
      EXPECT_EQ(program->Wait(60s), 255);
      EXPECT_EQ(Messages(), Line("Notice", kInformationStyle, "A newer downloader is required."));
      EXPECT_NE(ReadFileText(TodaysLog()).find("[E] A newer downloader is required.\n"),
                std::string::npos);
    } else {
      // Waits until the resume check appears or the process ends, whichever comes first. The next
      // line then tells the two outcomes apart, so a crash is not taken for success.
      EXPECT_TRUE(WaitFor([&] { return ReachedResumeCheck() || !program->Running(); }, 60s));
      EXPECT_TRUE(program->Running()) << Messages();
      EXPECT_EQ(Messages(), "");
    }
  }
}

// While one copy runs, another start is refused. That holds for the same file and for a renamed
// copy, because the lock follows the instance key and not the executable's name.
TEST_F(StartupTest, SecondCopyIsRefusedWhileTheFirstRuns) {
  UseDocument("lang.xml", "lang.xml");
  UseGameConfig("1.0");
  auto first = Start();
  // These are ASSERTs because the rest of the test means nothing unless the first copy holds the
  // lock.
  ASSERT_TRUE(WaitFor([&] { return ReachedResumeCheck() || !first->Running(); }, 60s));
  ASSERT_TRUE(first->Running());

  // A copy under another file name has the same instance key but its own working folder.
  const std::string renamed = sandbox_.File("other_name");
  fs::copy_file(kProgram, renamed);
  for (const std::string& program : {kProgram, renamed}) {
    SCOPED_TRACE(program);
    fs::remove(tracePath_);
    auto second = Start(program);
    EXPECT_EQ(second->Wait(60s), 255);
    // The refusal is titled Error but carries the information style.
    EXPECT_EQ(Messages(), Line("Error", kInformationStyle, "The downloader is already running."));
  }
  EXPECT_TRUE(first->Running()) << "the first copy is unaffected";
  EXPECT_FALSE(fs::exists(WorkDir("other_name"))) << "a refused copy makes no working folder";

  // Lines from earlier starts stay in the same day's log, so the next start is judged by the count
  // rising above its value after the kill.
  first->Kill();
  const size_t checksBefore = ResumeChecks();
  auto again = Start();
  EXPECT_TRUE(WaitFor([&] { return ResumeChecks() > checksBefore || !again->Running(); }, 60s));
  EXPECT_TRUE(again->Running()) << "a killed first copy does not block the next start\n"
                                << Messages();
}

// Whatever escapes the window's creation ends start-up like the other failures: the box, the
// detail in the log, exit code -1, and no process left holding the instance lock.
TEST_F(StartupTest, AnyExceptionFromTheWindowShowsTheBoxAndExitsMinusOne) {
  // Each fault name makes the window's creation throw. One case throws a logic error with its own
  // text, and the other throws something that has no text, which is logged as kUnknownException.
  UseDocument("lang.xml", "lang.xml");
  UseGameConfig("1.0");
  struct Case {
    const char* fault;
    const char* detail;
  };
  for (const Case& c : {Case{"window-logic-error", "injected logic error"},
                        Case{"window-unknown", app_messages::kUnknownException}}) {
    SCOPED_TRACE(c.fault);
    fs::remove(tracePath_);
    // The fault variable is added on top of the usual environment, so trace and answer still
    // apply.
    auto program = Start(kProgram, {{"LANTERNFLY_TEST_FAULT", c.fault}});
    EXPECT_EQ(program->Wait(60s), 255);
    EXPECT_EQ(Messages(), Line("Error", kErrorStyle, "An unexpected error occurred."));
    EXPECT_NE(
        ReadFileText(TodaysLog())
            .find(std::string("[E] An unexpected error occurred.\n detail : ") + c.detail + "\n"),
        std::string::npos)
        << ReadFileText(TodaysLog());
  }
  // The lock went with the failed process: the next start gets as far as the resume check.
  fs::remove(tracePath_);
  // This count is taken after the failing runs so that only a line from the next start can raise
  // it.
  const size_t checksBefore = ResumeChecks();
  auto next = Start();
  EXPECT_TRUE(WaitFor([&] { return ResumeChecks() > checksBefore || !next->Running(); }, 60s));
  EXPECT_TRUE(next->Running()) << Messages();
  EXPECT_EQ(Messages(), "");
}

// The test build reads other document locations from its environment; the instance key and
// the working folder follow the location actually used.
TEST_F(StartupTest, TheTestBuildTakesItsDocumentLocationsFromTheEnvironment) {
  // The documents are moved outside the start-up folder and the program is pointed at them through
  // the two variables.
  const std::string config = sandbox_.File("elsewhere/game.xml");
  const std::string lang = sandbox_.File("elsewhere/lang.xml");
  fs::create_directories(sandbox_.File("elsewhere"));
  fs::copy_file(kFixtures + "/lang.xml", lang);
  UseGameConfig("1.0");
  fs::rename(kStartupDir + "/game.xml", config);
  auto program =
      Start(kProgram, {{"LANTERNFLY_CONFIG_URL", config}, {"LANTERNFLY_LANG_URL", lang}});
  // The log path is built here from the moved game.xml, since WorkDir and TodaysLog compute the
  // key from the start-up folder's path.
  const wxString key = BaseInfo::ComputeInstanceKey(wxString::FromUTF8(config));
  const std::string log = sandbox_.File(
      "home/.local/share/QUORVA/lanternfly_under_test/" + std::string(key.utf8_str()) + "/" +
      std::string(wxDateTime::Now().Format("%Y-%m-%d").utf8_str()) + ".log");
  EXPECT_TRUE(WaitFor(
      [&] {
        return ReadFileText(log).find(kResumeCheck) != std::string::npos || !program->Running();
      },
      60s));
  EXPECT_TRUE(program->Running()) << Messages();
  EXPECT_EQ(Messages(), "");
}

}  // namespace
