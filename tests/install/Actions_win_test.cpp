#include "install/Actions.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/log.h>

#include "ActionsFixture.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "WideText.h"
#include "config/GameConfig.h"
#include "config/ResumerInfo.h"
#include "gear/log/LogLine.h"
#include "gear/log/Logger.h"
#include "install/ActionMessages.h"
#include "platform/ShellLinkReader_win.h"
#include "platform/desktop_shortcut.h"
#include "platform/launcher.h"

using actions_test::U;
using actions_test::W;
using lf::CheckedTarget;
using lf::SignatureVerdict;
using lf::StartOutcome;
using test_support::ReadFileText;
using test_support::TempDir;
using test_support::WaitFor;
using test_support::WideFromUtf8;

namespace fs = std::filesystem;
namespace msg = action_messages;

namespace {

std::string OwnExecutable() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return test_support::Utf8FromWide(std::wstring(path, length));
}

// The stand-in installer (tests/install/marker_program.cpp) as built, and a copy that carries a
// code signature by a throwaway certificate; empty when the build could not sign. Wine accepts
// a chain that ends in a root nobody trusts: on Windows the test certificate would have to be
// trusted first.
std::string UnsignedProgram() { return ReadFileText(LF_MARKER_PROGRAM); }
std::string SignedProgram() {
  const std::string path = LF_SIGNED_MARKER_PROGRAM;
  return path.empty() ? std::string() : ReadFileText(path);
}
// The signed program with one byte of its DOS stub text changed: it still runs, and the
// signature no longer matches.
std::string Tampered(std::string program) {
  program.at(0x4E) ^= 0x20;
  return program;
}

// Kernel handles of the test's own, closed at the end of the scope.
struct Handle {
  explicit Handle(HANDLE h) : handle(h) {}
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  HANDLE handle;
};

class ActionsTest : public actions_test::ActionsFixture<actions_test::TempDirTest> {
 protected:
  void SetUp() override { SetUpActions(); }

  // A target's full path as the configuration gives it.
  std::string Target(const std::string& name) const { return folder_ + "\\" + name; }
  bool Started(const std::string& name) const { return fs::exists(Target(name + ".marker")); }
  bool WaitStarted(const std::string& name) const {
    return WaitFor([&] { return Started(name); });
  }
  // The working folder the started program wrote into its marker.
  std::string StartedIn(const std::string& name) const {
    std::istringstream in(ReadFileText(Target(name + ".marker")));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("pwd=", 0) == 0) return line.substr(4);
    }
    return {};
  }

  std::vector<std::string> Warnings() const { return Lines(lf::log_line::kWarnTag); }
};

// ---------------------------------------------------------------------------------------------
// Starting the targets

TEST_F(ActionsTest, WithoutExecuteActionsTheDownloadFolderIsOpened) {
  AddAction("uncompress", "game.zip");
  AddAction("run", "setup.exe");  // an unknown type means nothing
  Put("setup.exe", UnsignedProgram());
  EXPECT_EQ(RunExecuteActions(config_, W(folder_), seams_), 0);
  EXPECT_EQ(opened_, std::vector<std::string>{"folder:" + folder_});
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(ActionsTest, TargetsWithoutAValidSignatureAreRefusedWithTheSystemsVerdict) {
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string reason;
  };
  const Case cases[] = {
      {"unsigned.exe", [&] { Put("unsigned.exe", UnsignedProgram()); },
       "no signature, 0x800B0100"},  // TRUST_E_NOSIGNATURE
      {"readme.txt", [&] { Put("readme.txt", "read me"); },
       "no signature, 0x800B0003"},  // TRUST_E_SUBJECT_FORM_UNKNOWN: no signature can be there
      {"missing.exe", [] {}, "unreadable, 0x00000002"},  // ERROR_FILE_NOT_FOUND
      {"setup", [&] { fs::create_directories(Target("setup")); },
       "unreadable, 0x00000005"},  // a folder: ERROR_ACCESS_DENIED
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    c.make();
    AddAction("execute", c.name);
    expected.push_back(msg::kNotVerified + Target(c.name) + " (" + c.reason + ")");
  }
  EXPECT_EQ(RunExecuteActions(config_, W(folder_), seams_), 0);
  EXPECT_EQ(Errors(), expected);
  for (const Case& c : cases) EXPECT_FALSE(Started(c.name)) << c.name;
  EXPECT_TRUE(opened_.empty());
}

TEST_F(ActionsTest, SignedProgramsStartInTheirOwnFoldersAndATamperedOneDoesNot) {
  const std::string signedProgram = SignedProgram();
  if (signedProgram.empty()) GTEST_SKIP() << "the build had no osslsigncode to sign with";
  Put("first.exe", signedProgram);
  Put("tampered.exe", Tampered(signedProgram));
  Put("Setup Game.exe", signedProgram);
  for (const char* name : {"first.exe", "tampered.exe", "Setup Game.exe"}) {
    AddAction("execute", name);
  }

  EXPECT_EQ(RunExecuteActions(config_, W(folder_), seams_), 2);
  ASSERT_TRUE(WaitStarted("first.exe"));
  ASSERT_TRUE(WaitStarted("Setup Game.exe"));
  EXPECT_TRUE(fs::equivalent(StartedIn("first.exe"), folder_)) << StartedIn("first.exe");
  EXPECT_TRUE(fs::equivalent(StartedIn("Setup Game.exe"), folder_));
  EXPECT_EQ(Errors(), std::vector<std::string>{msg::kNotVerified + Target("tampered.exe") +
                                               " (bad signature, 0x80096010)"});  // BAD_DIGEST
  EXPECT_FALSE(Started("tampered.exe"));
  EXPECT_TRUE(opened_.empty());
}

// Between its check and its start the target is held open for reading only: it can neither be
// written, nor replaced, renamed or removed, so the bytes that start are the bytes checked.
TEST_F(ActionsTest, ACheckedTargetCannotBeChangedUntilItHasStarted) {
  const std::string signedProgram = SignedProgram();
  if (signedProgram.empty()) GTEST_SKIP() << "the build had no osslsigncode to sign with";
  const std::wstring target = WideFromUtf8(Put("setup.exe", signedProgram));
  const std::wstring other = WideFromUtf8(Put("other.exe", UnsignedProgram()));
  const std::wstring aside = WideFromUtf8(Target("aside.exe"));

  CheckedTarget checked;
  ASSERT_EQ(checked.Check(Target("setup.exe"), {}), SignatureVerdict::kValid)
      << checked.CheckReason();
  // Each change gives the system's error, 0 when it took place.
  const auto errorOf = [](bool done) { return done ? DWORD{0} : GetLastError(); };
  struct Change {
    const char* name;
    std::function<DWORD()> apply;
  };
  const Change changes[] = {
      {"opened for writing",
       [&] {
         Handle file(CreateFileW(target.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
         return errorOf(file.handle != INVALID_HANDLE_VALUE);
       }},
      {"removed", [&] { return errorOf(DeleteFileW(target.c_str()) != 0); }},
      {"renamed away", [&] { return errorOf(MoveFileW(target.c_str(), aside.c_str()) != 0); }},
      {"replaced",
       [&] {
         return errorOf(MoveFileExW(other.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const DWORD error = change.apply();
    EXPECT_TRUE(error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) << error;
  }
  EXPECT_TRUE(ReadFileText(Target("setup.exe")) == signedProgram) << "the checked bytes changed";

  const lf::StartReport report = checked.Start({});
  EXPECT_EQ(report.outcome, StartOutcome::kStarted) << report.reason;
  EXPECT_FALSE(checked.Held());
  ASSERT_TRUE(WaitStarted("setup.exe"));
  // Let go once started: the file can be removed as soon as the program has ended.
  EXPECT_TRUE(WaitFor([&] { return DeleteFileW(target.c_str()) != 0; }));
}

TEST_F(ActionsTest, NothingHeldNothingStarted) {
  CheckedTarget unchecked;
  EXPECT_FALSE(unchecked.Held());
  EXPECT_EQ(unchecked.Start({}).outcome, StartOutcome::kNotVerified);
  Put("unsigned.exe", UnsignedProgram());
  EXPECT_EQ(unchecked.Check(Target("unsigned.exe"), {}), SignatureVerdict::kNoSignature);
  EXPECT_FALSE(unchecked.Held());
  const lf::StartReport report = unchecked.Start({});
  EXPECT_EQ(report.outcome, StartOutcome::kNotVerified);
  EXPECT_EQ(report.reason, "no signature, 0x800B0100");
  EXPECT_FALSE(Started("unsigned.exe"));
}

// The default folder opener asks the shell for the default verb on the path it is given, made
// absolute; for a program that verb starts it, which the test can see.
TEST_F(ActionsTest, TheDefaultOpenerHandsTheShellAnAbsolutePath) {
  Put("opened.exe", UnsignedProgram());
  const fs::path saved = fs::current_path();
  fs::current_path(folder_);
  const bool opened = lf::DefaultExecuteSeams().openFolder("opened.exe");
  const bool missing = lf::OpenWithDefaultApp("missing.exe");
  fs::current_path(saved);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(WaitStarted("opened.exe"));
  EXPECT_FALSE(missing);
  EXPECT_FALSE(lf::OpenWithDefaultApp(""));
}

// ---------------------------------------------------------------------------------------------
// The resume record and its shortcut

class ResumeShortcutTest : public actions_test::ResumeFixture<ActionsTest> {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    SetUpResume();
    fs::create_directories(desktop_);
    redirect_ = std::make_unique<DesktopRedirect>(desktop_);
    ASSERT_TRUE(redirect_->ok());
    ASSERT_TRUE(fs::equivalent(lf::DesktopDir(), desktop_)) << lf::DesktopDir();
  }
  void TearDown() override { redirect_.reset(); }

  // Every shell link written anywhere in the sandbox.
  std::vector<std::string> LinksWritten() const {
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(sandbox_.Path())) {
      if (item.path().extension() == ".lnk") found.push_back(item.path().string());
    }
    return found;
  }

  std::string desktop_ = sandbox_.File("Desktop");
  std::unique_ptr<DesktopRedirect> redirect_;
  std::string recordPath_ = sandbox_.File("work\\resumer.xml");
};

TEST_F(ResumeShortcutTest, TheShortcutStartsThisProgramWithTheSameArguments) {
  SetResumerName("Game Setup");
  RecordResume({}, record_, W(recordPath_), config_, {"A", "B"});

  const std::string path = desktop_ + "\\Game Setup.lnk";
  ASSERT_EQ(LinksWritten(), std::vector<std::string>{path});
  const ShellLink link = ReadShellLink(path);
  ASSERT_TRUE(link.ok) << link.error;
  EXPECT_TRUE(fs::equivalent(link.target, OwnExecutable())) << link.target;
  EXPECT_EQ(link.arguments, "A B ");
  // Only the program and its arguments: the shell's defaults for everything else.
  EXPECT_EQ(link.workDir, "");
  EXPECT_EQ(link.description, "");
  EXPECT_EQ(link.iconPath, "");
  EXPECT_EQ(link.hotkey, 0);
  EXPECT_EQ(U(ResumerInfo::Load(W(recordPath_)).GetDownloadDir()), folder_);
  EXPECT_EQ(Errors(), std::vector<std::string>{});
  EXPECT_EQ(Warnings(), std::vector<std::string>{});
}

TEST_F(ResumeShortcutTest, WithoutArgumentsTheLinkHasNone) {
  SetResumerName("Game");
  RecordResume({}, record_, W(recordPath_), config_, {});
  const ShellLink link = ReadShellLink(desktop_ + "\\Game.lnk");
  ASSERT_TRUE(link.ok) << link.error;
  EXPECT_EQ(link.arguments, "");
}

TEST_F(ResumeShortcutTest, ANameThatIsNoPlainFileNameIsSkippedWithAWarning) {
  struct Case {
    const char* name;
    std::string resumerName;   // "<none>": no resumer_name entry at all
    std::string expectedFile;  // empty: skipped with the warning
  };
  const Case cases[] = {
      {"missing entry", "<none>", ""}, {"empty", "", ""},    {"parent folder", "..\\x", ""},
      {"drive", "C:\\x", ""},          {"slash", "a/b", ""}, {"dots only", "..", "...lnk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& link : LinksWritten()) fs::remove(link);
    config_.GetWindow().ctrls.clear();
    if (c.resumerName != "<none>") SetResumerName(c.resumerName);
    const size_t before = Warnings().size();
    RecordResume({}, record_, W(recordPath_), config_, {"A"});
    const std::vector<std::string> all = Warnings();
    const std::vector<std::string> warnings(all.begin() + static_cast<long>(before), all.end());
    if (c.expectedFile.empty()) {
      EXPECT_EQ(warnings, std::vector<std::string>{msg::kShortcutNoName});
      EXPECT_EQ(LinksWritten(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(warnings, std::vector<std::string>{});
      EXPECT_EQ(LinksWritten(), std::vector<std::string>{desktop_ + "\\" + c.expectedFile});
    }
  }
}

TEST_F(ResumeShortcutTest, ANameThatNamesNoFileFailsWithTheSaveLineAndItsCode) {
  EXPECT_FALSE(MakeShortcut("a\\b.lnk", {}));
  EXPECT_FALSE(MakeShortcut("", {}));
  const std::string invalidArgument = std::to_string(static_cast<long>(E_INVALIDARG));
  EXPECT_EQ(Errors(),
            (std::vector<std::string>{std::string(msg::kShortcutSave) + invalidArgument,
                                      std::string(msg::kShortcutSave) + invalidArgument}));
  EXPECT_EQ(LinksWritten(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// Clean-up

TEST_F(ResumeShortcutTest, DeleteResumeRecordRemovesOnlyAnExistingFile) {
  DeleteResumeRecord(W(recordPath_));  // nothing there: nothing happens
  sandbox_.Write("work/resumer.xml", "<resume/>");
  DeleteResumeRecord(W(recordPath_));
  EXPECT_FALSE(fs::exists(recordPath_));
  EXPECT_EQ(Warnings(), std::vector<std::string>{});
}

TEST_F(ResumeShortcutTest, DeleteDownloadedFilesRemovesExactlyTheEntriesFiles) {
  config_.GetFiles().push_back(FileEntry{"client", "http://files.test/Never.dat", "5", "3"});
  record_ = ResumerInfo(config_.GetFiles());
  Put("Game.zip", "partial");
  Put("Music.zip", "partial");
  Put("data/maps/level1.map", "extracted");
  Put("Game.zip.001", "a volume");
  Put("keep.txt", "the user's");
  DeleteDownloadedFiles(record_, W(folder_));

  EXPECT_EQ(FilesLeft(),
            (std::vector<std::string>{"Game.zip.001", "data\\maps\\level1.map", "keep.txt"}));
  EXPECT_EQ(Warnings(), std::vector<std::string>{});
}

// A file another program holds open without delete sharing cannot be removed.
TEST_F(ResumeShortcutTest, AFileThatCannotBeRemovedIsNamedAndTheRestGoOn) {
  const std::string game = Put("Game.zip", "partial");
  const std::string music = Put("Music.zip", "partial");
  {
    Handle held(CreateFileW(WideFromUtf8(game).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
    DeleteDownloadedFiles(record_, W(folder_));
  }
  EXPECT_TRUE(fs::exists(game));
  EXPECT_FALSE(fs::exists(music));
  EXPECT_EQ(Warnings(), std::vector<std::string>{std::string(msg::kCleanupDelete) + "Game.zip"});
}

}  // namespace
