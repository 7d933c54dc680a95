/*
 * Drives the actions that follow a download on a POSIX desktop, inside a sandbox. These actions
 * start 'execute' targets after checking the signature file beside each one, open documents or the
 * download folder through recording seams, save the resume record with a desktop shortcut, and
 * delete downloads. ActionsTest makes two EC signing keys once per suite, opens a log for each
 * test and sets the seams' publisher key to one of those keys. The tests then read back the
 * markers that started scripts write, the list of opened items the seams keep, and the tagged log
 * lines. ResumeShortcutTest also adds two downloads to both the configuration and the resume
 * record.
 */
#include "install/Actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/event.h>
#include <wx/log.h>

#include "ActionsFixture.h"
#include "ChildProcess.h"
#include "FindProgram.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "config/GameConfig.h"
#include "config/MultiLang.h"
#include "config/ResumerInfo.h"
#include "download/Thread.h"
#include "gear/log/LogLine.h"
#include "gear/log/Logger.h"
#include "install/ActionMessages.h"
#include "install/UncompressThread.h"
#include "platform/DesktopEntryReader.h"
#include "platform/SigningSupport.h"

using actions_test::U;
using actions_test::W;
using lf::BeginActionsAfterDownload;
using lf::DefaultExecuteSeams;
using lf::ExecuteSeams;
using test_support::ChildProcess;
using test_support::ReadFileText;
using test_support::SandboxTest;
using test_support::TempDir;
using test_support::WaitFor;

namespace fs = std::filesystem;
namespace msg = action_messages;

namespace {

// /proc/self/exe names the running test binary, which the shortcut's Exec line must start.
std::string OwnExecutable() { return fs::read_symlink("/proc/self/exe").string(); }

// A script that writes "{name}.marker" with its folder into its working folder; while
// "{name}.hold" exists there it waits first (a bounded wait inside the started program).
std::string MarkerScript(const std::string& name) {
  // The marker is written under a .tmp name and then renamed, so a test polling for it never sees
  // it half written. The hold loop gives up after 3000 rounds of 0.01 seconds, about 30 seconds.
  return "#!/bin/sh\n"
         "n=0\nwhile [ -e '" +
         name +
         ".hold' ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done\n"
         "pwd > '" +
         name + ".marker.tmp' && mv '" + name + ".marker.tmp' '" + name + ".marker'\n";
}

class ActionsTest : public actions_test::ActionsFixture<SandboxTest> {
 protected:
  static void SetUpTestSuite() {
    // The keys live in a static TempDir so they outlast every test's sandbox. TearDownTestSuite
    // deletes it.
    keys_ = new TempDir;
    key_ = MakeSigningKey(*keys_, "publisher", "ec");
    other_ = MakeSigningKey(*keys_, "other", "ec");
  }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
  }

  void SetUp() override {
    SandboxTest::SetUp();
    // An empty PEM means the key was not made, and then every signing check below would mean
    // nothing.
    ASSERT_FALSE(key_.publicPem.empty());
    ASSERT_FALSE(other_.publicPem.empty());
    SetUpActions();
    // An ASSERT inside SetUpActions only returns from that helper, so the fatal failure has to be
    // checked here before the seams are set.
    if (HasFatalFailure()) return;
    // Targets are checked against this test key. The build's own key is covered by
    // TheBuildsPublisherKeyIsUsedByDefault.
    seams_.publisherKeyPem = key_.publicPem;
  }

  std::string PutSigned(const std::string& name, const std::string& bytes,
                        const TestSigningKey& key) const {
    const std::string path = Put(name, bytes);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // A failed signing shows up later as a target that never starts.
    EXPECT_TRUE(SignFile(key.privatePath, path));
    return path;
  }
  bool Started(const std::string& name) const {
    // A target counts as started once its marker exists in the download folder, where MarkerScript
    // writes it when run there.
    return fs::exists(fs::path(folder_) / (name + ".marker"));
  }
  bool WaitStarted(const std::string& name) const {
    // Targets start asynchronously, so the marker is polled instead of checked once.
    return WaitFor([&] { return Started(name); });
  }

  // The warnings, but for the one about a shortcut's trust, which depends on the desktop's
  // services (TrustWarnings).
  std::vector<std::string> Warnings() const {
    std::vector<std::string> lines = Lines(lf::log_line::kWarnTag);
    lines.erase(std::remove_if(lines.begin(), lines.end(), IsTrustLine), lines.end());
    return lines;
  }
  std::vector<std::string> TrustWarnings() const {
    std::vector<std::string> lines = Lines(lf::log_line::kWarnTag);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return !IsTrustLine(l); }),
                lines.end());
    return lines;
  }
  static bool IsTrustLine(const std::string& line) {
    // rfind at position 0 is a starts-with test.
    return line.rfind(msg::kShortcutUntrusted, 0) == 0;
  }

  static TempDir* keys_;
  static TestSigningKey key_, other_;
};

TempDir* ActionsTest::keys_ = nullptr;
TestSigningKey ActionsTest::key_, ActionsTest::other_;

// ---------------------------------------------------------------------------------------------
// Starting the targets

TEST_F(ActionsTest, WithoutExecuteActionsTheDownloadFolderIsOpened) {
  // Only 'execute' counts. With no such action the folder is opened once, and the signed script is
  // left alone.
  AddAction("uncompress", "game.zip");
  AddAction("run", "setup.sh");  // an unknown type means nothing
  PutSigned("setup.sh", MarkerScript("setup.sh"), key_);
  EXPECT_EQ(RunExecuteActions(config_, W(folder_), seams_), 0);
  EXPECT_EQ(opened_, std::vector<std::string>{"folder:" + folder_});
  EXPECT_FALSE(Started("setup.sh"));
}

TEST_F(ActionsTest, TwoTargetsBothStartInOrderWithoutWaitingForTheFirst) {
  AddAction("execute", "first.sh");
  AddAction("execute", "second.sh");
  PutSigned("first.sh", MarkerScript("first.sh"), key_);
  PutSigned("second.sh", MarkerScript("second.sh"), key_);
  Put("first.sh.hold", "");  // the first one keeps running until the test lets it go

  // The return value counts the started targets. second.sh leaves its marker while first.sh is
  // still held, which shows the first target was not waited for.
  EXPECT_EQ(RunExecuteActions(config_, W(folder_), seams_), 2);
  ASSERT_TRUE(WaitStarted("second.sh"));
  EXPECT_FALSE(Started("first.sh"));
  fs::remove(fs::path(folder_) / "first.sh.hold");
  ASSERT_TRUE(WaitStarted("first.sh"));
  // The marker holds pwd, so the target ran in the download folder.
  EXPECT_EQ(ReadFileText(folder_ + "/first.sh.marker"), folder_ + "\n");
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(Errors(), std::vector<std::string>{});
  // The originals may now be started by hand.
  EXPECT_NE(fs::status(folder_ + "/first.sh").permissions() & fs::perms::owner_exec,
            fs::perms::none);
}

TEST_F(ActionsTest, DocumentsOpenInPlaceInConfigurationOrder) {
  AddAction("execute", "readme.html");
  AddAction("execute", "manual.txt");
  PutSigned("readme.html", "<html>hello</html>", key_);
  PutSigned("manual.txt", "read me", key_);
  // Targets that are not programs go to openDocument with their full path, in configuration order,
  // and still count toward the returned number.
  EXPECT_EQ(RunExecuteActions(config_, W(folder_), seams_), 2);
  EXPECT_EQ(opened_, (std::vector<std::string>{"document:" + folder_ + "/readme.html",
                                               "document:" + folder_ + "/manual.txt"}));
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(ActionsTest, AnInstallerScriptFindsItsPayloadBesideItselfThroughItsPath) {
  AddAction("execute", "install.sh");
  // The script changes to / first, so it can reach its payload only through $0, which therefore
  // has to be the target's full path.
  PutSigned("install.sh",
            "#!/bin/sh\n"
            "cd /\n"
            "cp \"$(dirname \"$0\")/payload.dat\" \"$(dirname \"$0\")/installed.dat\" &&\n"
            "  echo \"$0\" > \"$(dirname \"$0\")/install.sh.marker\"\n",
            key_);
  Put("payload.dat", "the game");
  EXPECT_EQ(RunExecuteActions(config_, W(folder_), seams_), 1);
  ASSERT_TRUE(WaitStarted("install.sh"));
  EXPECT_EQ(ReadFileText(folder_ + "/installed.dat"), "the game");
  EXPECT_EQ(ReadFileText(folder_ + "/install.sh.marker"), folder_ + "/install.sh\n");
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(ActionsTest, TargetsThatFailTheCheckAreNotStartedAndTheOthersAre) {
  for (const char* name : {"good1.sh", "unsigned.sh", "tampered.sh", "foreign.sh", "good2.sh"}) {
    AddAction("execute", name);
  }
  AddAction("execute", "missing.sh");
  PutSigned("good1.sh", MarkerScript("good1.sh"), key_);
  Put("unsigned.sh", MarkerScript("unsigned.sh"));
  PutSigned("tampered.sh", MarkerScript("tampered.sh"), key_);
  // Rewriting the script after signing leaves its old signature in place, so the content no longer
  // matches it.
  Put("tampered.sh", MarkerScript("tampered.sh") + "echo extra\n");
  PutSigned("foreign.sh", MarkerScript("foreign.sh"), other_);
  PutSigned("good2.sh", MarkerScript("good2.sh"), key_);

  // Of six targets only good1.sh and good2.sh are started. Each refusal is logged in configuration
  // order with kNotVerified, the full path and a reason.
  EXPECT_EQ(RunExecuteActions(config_, W(folder_), seams_), 2);
  ASSERT_TRUE(WaitStarted("good1.sh"));
  ASSERT_TRUE(WaitStarted("good2.sh"));
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"unsigned.sh", "no signature"},
      {"tampered.sh", "bad signature"},
      {"foreign.sh", "bad signature"},
      {"missing.sh", "unreadable"}};
  std::vector<std::string> expected;
  for (const auto& [name, reason] : refused) {
    expected.push_back(msg::kNotVerified + folder_ + "/" + name + " (" + reason + ")");
  }
  EXPECT_EQ(Errors(), expected);
  for (const auto& [name, reason] : refused) EXPECT_FALSE(Started(name)) << name;
  EXPECT_TRUE(opened_.empty());
}

TEST_F(ActionsTest, AnElfProgramStartsInItsOwnFolder) {
  // LF_MARKER_PROGRAM is a built binary whose marker begins with "pwd=". The space in "Setup Game"
  // checks that the path reaches it as one piece.
  PutSigned("Setup Game", ReadFileText(LF_MARKER_PROGRAM), key_);
  AddAction("execute", "Setup Game");
  EXPECT_EQ(RunExecuteActions(config_, W(folder_), seams_), 1);
  ASSERT_TRUE(WaitStarted("Setup Game"));
  EXPECT_EQ(ReadFileText(folder_ + "/Setup Game.marker"), "pwd=" + folder_ + "\n");
}

TEST_F(ActionsTest, TheBuildsPublisherKeyIsUsedByDefault) {
  const std::string demoKey = std::string(LF_SOURCE_DIR) + "/demo/keys/demo-publisher-private.pem";
  AddAction("execute", "setup.sh");
  Put("setup.sh", MarkerScript("setup.sh"));
  ASSERT_TRUE(SignFile(demoKey, folder_ + "/setup.sh"));
  // DefaultExecuteSeams carries the build's publisher key, which the demo private key from the
  // source tree signs for. Only the folder and document seams are replaced with the recording
  // ones.
  ExecuteSeams seams = DefaultExecuteSeams();
  seams.openFolder = seams_.openFolder;
  seams.openDocument = seams_.openDocument;
  EXPECT_EQ(RunExecuteActions(config_, W(folder_), seams), 1);
  EXPECT_TRUE(WaitStarted("setup.sh"));
}

TEST_F(ActionsTest, ActionTypesIgnoreLetterCase) {
  AddAction("EXECUTE", "a.sh");
  AddAction("Execute", "b.sh");
  AddAction("UnCompress", "c.zip");
  PutSigned("a.sh", MarkerScript("a.sh"), key_);
  PutSigned("b.sh", MarkerScript("b.sh"), key_);
  // BeginActionsAfterDownload returns the archives to extract and starts no target. Action types
  // match regardless of letter case.
  EXPECT_EQ(BeginActionsAfterDownload(config_, W(folder_), seams_),
            std::vector<wxString>{W(folder_ + "/c.zip")});
  EXPECT_FALSE(Started("a.sh"));
  EXPECT_EQ(RunExecuteActions(config_, W(folder_), seams_), 2);
  EXPECT_TRUE(WaitStarted("a.sh"));
  EXPECT_TRUE(WaitStarted("b.sh"));
}

// Collects the extraction thread's events. done is set on completion or on stop, so the wait ends
// either way.
class Sink : public wxEvtHandler {
 public:
  Sink() {
    Bind(wxEVT_THREAD, [this](wxThreadEvent& e) {
      if (e.GetId() == ID_UNCOMPRESS_COMPLETED || e.GetId() == ID_UNCOMPRESS_STOPPED) done = true;
    });
  }
  bool done = false;
};

TEST_F(ActionsTest, ArchivesListedAfterTheTargetAreExtractedBeforeItStarts) {
  const std::string zipProgram = test_support::FindProgram("zip");
  if (zipProgram.empty()) GTEST_SKIP() << "zip is not installed";
  // The target and its signature arrive inside the archive named after it.
  AddAction("execute", "setup.sh");
  AddAction("uncompress", "game.zip");
  TempDir staging;
  const std::string script = staging.Write("setup.sh", MarkerScript("setup.sh"));
  ASSERT_TRUE(SignFile(key_.privatePath, script));
  // zip runs in the staging folder, so the archive holds the bare names setup.sh and setup.sh.sig.
  ChildProcess zip({zipProgram, "-q", folder_ + "/game.zip", "setup.sh", "setup.sh.sig"}, {},
                   staging.Path().string());
  ASSERT_EQ(zip.Wait(std::chrono::minutes(1)), 0);

  const std::vector<wxString> archives = BeginActionsAfterDownload(config_, W(folder_), seams_);
  ASSERT_EQ(archives, std::vector<wxString>{W(folder_ + "/game.zip")});
  EXPECT_EQ(Errors(), std::vector<std::string>{});  // nothing was tried yet
  EXPECT_TRUE(opened_.empty());

  MultiLang texts;
  Sink sink;
  Thread* slot = nullptr;
  wxCriticalSection lock;
  slot = new UncompressThread(archives, &sink, &slot, &lock, &texts);
  ASSERT_TRUE(Threader(&slot, &lock).Start());
  ASSERT_TRUE(WaitFor(
      [&] {
        // The thread's events wait in the pending queue, so they must be processed for done to
        // change.
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        return sink.done;
      },
      std::chrono::minutes(1)));
  // The test then waits until slot is null, read under the same lock handed to the thread, before
  // these locals go out of scope.
  ASSERT_TRUE(WaitFor([&] {
    wxCriticalSectionLocker locker(lock);
    return slot == nullptr;
  }));

  EXPECT_EQ(RunExecuteActions(config_, W(folder_), seams_), 1);
  EXPECT_TRUE(WaitStarted("setup.sh"));
}

// ---------------------------------------------------------------------------------------------
// The resume record and its shortcut

class ResumeShortcutTest : public actions_test::ResumeFixture<ActionsTest> {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    SetUpResume();
  }
  // Expected shortcut folder when no user-dirs file names another desktop folder.
  std::string Desktop() const { return sandbox_.File("home/Desktop"); }

  // Every desktop entry written anywhere in the sandbox.
  std::vector<std::string> EntriesWritten() const {
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(sandbox_.Path())) {
      if (item.path().extension() == ".desktop") found.push_back(item.path().string());
    }
    return found;
  }

  std::string recordPath_ = sandbox_.File("work/resumer.xml");
};

TEST_F(ResumeShortcutTest, ByteCountsAreCopiedInAndSaved) {
  SetResumerName("Game Setup");
  DownloadItems items;
  // This item differs from the record's first entry only in the letter case of its URL and shares
  // its id "1", and its sizes 1000 and 400 are copied. The second item matches no entry, so the
  // Music.zip entry keeps zero sizes.
  items.push_back(std::make_unique<DownloadItem>("client", "1", W(folder_ + "/Game.zip"),
                                                 "HTTP://FILES.TEST/game.zip", 1000, 400));
  items.push_back(std::make_unique<DownloadItem>("client", "9", W(folder_ + "/Other.zip"),
                                                 "http://files.test/Other.zip", 7, 7));
  RecordResume(items, record_, W(recordPath_), config_, {});

  const ResumerInfo saved = ResumerInfo::Load(W(recordPath_));
  ASSERT_EQ(saved.GetEntries().size(), 2u);
  EXPECT_EQ(saved.GetEntries()[0].GetFileSize(), 1000u);
  EXPECT_EQ(saved.GetEntries()[0].GetDownloadedSize(), 400u);
  EXPECT_EQ(saved.GetEntries()[1].GetFileSize(), 0u);
  EXPECT_EQ(saved.GetEntries()[1].GetDownloadedSize(), 0u);
  EXPECT_EQ(U(saved.GetDownloadDir()), folder_);
  EXPECT_EQ(Warnings(), std::vector<std::string>{});
  EXPECT_EQ(EntriesWritten(), std::vector<std::string>{Desktop() + "/Game Setup.desktop"});
}

// Whether the mark can be set depends on the session's gvfs metadata service; either way the
// outcome is told.
TEST_F(ResumeShortcutTest, TheShortcutIsMarkedTrustedOrTheLogSaysWhyNot) {
  SetResumerName("Game Setup");
  RecordResume({}, record_, W(recordPath_), config_, {});
  const std::string path = Desktop() + "/Game Setup.desktop";
  ASSERT_TRUE(fs::exists(path));

  GFile* file = g_file_new_for_path(path.c_str());
  // GIO is asked for metadata::trusted. The info or the string may be null when the metadata
  // service is missing, and both objects are released by hand.
  GFileInfo* info =
      g_file_query_info(file, "metadata::trusted", G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  const char* trusted =
      info != nullptr ? g_file_info_get_attribute_string(info, "metadata::trusted") : nullptr;
  const bool marked = trusted != nullptr && std::string(trusted) == "true";
  if (info != nullptr) g_object_unref(info);
  g_object_unref(file);

  const auto warnings = TrustWarnings();
  if (marked) {
    EXPECT_EQ(warnings, std::vector<std::string>{});
  } else {
    ASSERT_EQ(warnings.size(), 1u);
    // The warning must start with kShortcutUntrusted, the full path and " (". The reason after
    // that varies with the desktop.
    EXPECT_EQ(warnings[0].rfind(std::string(msg::kShortcutUntrusted) + path + " (", 0), 0u)
        << warnings[0];
  }
}

TEST_F(ResumeShortcutTest, AFailedSaveWarnsAndTheShortcutIsStillMade) {
  SetResumerName("Game Setup");
  // A folder at the record's path makes the save fail without changing any permissions. The
  // shortcut is written anyway.
  fs::create_directories(recordPath_);  // a folder where the record file should be
  RecordResume({}, record_, W(recordPath_), config_, {});
  EXPECT_EQ(Warnings(), std::vector<std::string>{msg::kRecordResume});
  EXPECT_TRUE(fs::exists(Desktop() + "/Game Setup.desktop"));
}

TEST_F(ResumeShortcutTest, TheShortcutStartsThisProgramWithTheSameArguments) {
  // user-dirs.dirs moves the desktop folder, and the shortcut follows it. $HOME resolves to the
  // sandbox's home folder.
  sandbox_.Write("home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  SetResumerName("Game Setup");
  RecordResume({}, record_, W(recordPath_), config_, {"A", "B"});

  const std::string path = sandbox_.File("home/Bureau/Game Setup.desktop");
  ASSERT_EQ(EntriesWritten(), std::vector<std::string>{path});
  const DesktopEntry entry = ReadDesktopEntry(path);
  ASSERT_TRUE(entry.ok) << entry.error;
  EXPECT_EQ(entry.keys.at("Name"), "Game Setup");
  const std::string& exec = entry.keys.at("Exec");
  // Each argument, the executable included, is wrapped in double quotes and followed by a space.
  EXPECT_EQ(exec, "\"" + OwnExecutable() + "\" \"A\" \"B\" ");
  const ExecLine line = SplitExec(exec);
  ASSERT_TRUE(line.ok) << line.error;
  EXPECT_EQ(line.argv, (std::vector<std::string>{OwnExecutable(), "A", "B"}));
  EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(ResumeShortcutTest, HostileArgumentsComeBackUnchanged) {
  SetResumerName("Game");
  // Field codes, shell syntax, quotes, an embedded newline, backslashes and non-ASCII text must
  // all come back from SplitExec as the same argv.
  const std::vector<wxString> args = {
      "%f",          "x; rm -rf ~", "quote\"d", "line\nExec=/bin/false", "$(id)", "`id`",
      "back\\slash", "../x",        W("한국")};
  RecordResume({}, record_, W(recordPath_), config_, args);
  const DesktopEntry entry = ReadDesktopEntry(Desktop() + "/Game.desktop");
  ASSERT_TRUE(entry.ok) << entry.error;
  const ExecLine line = SplitExec(entry.keys.at("Exec"));
  ASSERT_TRUE(line.ok) << line.error;
  std::vector<std::string> expected{OwnExecutable()};
  for (const wxString& a : args) expected.push_back(U(a));
  EXPECT_EQ(line.argv, expected);
}

TEST_F(ResumeShortcutTest, ANameThatIsNoPlainFileNameIsSkippedWithAWarning) {
  struct Case {
    const char* name;
    std::string resumerName;   // "<none>": no resumer_name entry at all
    std::string expectedFile;  // empty: skipped with the warning
  };
  // ".." is accepted as a name and becomes "...desktop", while parent folders, absolute paths and
  // backslashes are refused. A percent sign and a quote stay in the file name as they are.
  const Case cases[] = {
      {"missing entry", "<none>", ""},
      {"empty", "", ""},
      {"parent folder", "../x", ""},
      {"absolute", "/tmp/x", ""},
      {"backslash", "..\\..\\x", ""},
      {"dots only", "..", "...desktop"},
      {"field code and quote", "100% \"Setup\"; %f", "100% \"Setup\"; %f.desktop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts with no desktop folder and no resumer entry.
    fs::remove_all(sandbox_.File("home/Desktop"));
    config_.GetWindow().ctrls.clear();
    if (c.resumerName != "<none>") SetResumerName(c.resumerName);
    const size_t before = Warnings().size();
    RecordResume({}, record_, W(recordPath_), config_, {"A"});
    const std::vector<std::string> all = Warnings();
    // Warnings pile up in one log across rows, so only the ones this row added are compared.
    const std::vector<std::string> warnings(all.begin() + static_cast<long>(before), all.end());
    if (c.expectedFile.empty()) {
      EXPECT_EQ(warnings, std::vector<std::string>{msg::kShortcutNoName});
      EXPECT_EQ(EntriesWritten(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(warnings, std::vector<std::string>{});
      EXPECT_EQ(EntriesWritten(), std::vector<std::string>{Desktop() + "/" + c.expectedFile});
      const DesktopEntry entry = ReadDesktopEntry(Desktop() + "/" + c.expectedFile);
      ASSERT_TRUE(entry.ok) << entry.error;
      EXPECT_EQ(SplitExec(entry.keys.at("Exec")).argv,
                (std::vector<std::string>{OwnExecutable(), "A"}));
    }
  }
}

TEST_F(ResumeShortcutTest, ANameWithAControlCharacterFailsWithTheSaveLine) {
  // A control character and a slash both make MakeShortcut fail. Each failure logs kShortcutSave
  // followed by 22.
  EXPECT_FALSE(MakeShortcut("bell\a.desktop", {}));
  EXPECT_FALSE(MakeShortcut("a/b.desktop", {}));
  EXPECT_EQ(Errors(), (std::vector<std::string>{std::string(msg::kShortcutSave) + "22",
                                                std::string(msg::kShortcutSave) + "22"}));
  EXPECT_EQ(EntriesWritten(), std::vector<std::string>{});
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
  // A third entry whose file was never put must remove nothing and raise no warning.
  config_.GetFiles().push_back(FileEntry{"client", "http://files.test/Never.dat", "5", "3"});
  record_ = ResumerInfo(config_.GetFiles());
  Put("Game.zip", "partial");
  Put("Music.zip", "partial");
  Put("data/maps/level1.map", "extracted");
  Put("Game.zip.001", "a volume");
  Put("keep.txt", "the user's");
  DeleteDownloadedFiles(record_, W(folder_));

  // Only the files the entries name are removed. The volume file, the extracted folder and the
  // user's file stay.
  EXPECT_EQ(FilesLeft(),
            (std::vector<std::string>{"Game.zip.001", "data/maps/level1.map", "keep.txt"}));
  EXPECT_EQ(Warnings(), std::vector<std::string>{});
}

TEST_F(ResumeShortcutTest, AFileThatCannotBeRemovedIsNamedAndTheRestGoOn) {
  // A sticky folder that anybody may write: an ordinary user may remove its own file there but
  // not root's. The removal runs as that user; the saved id lets the test become root again.
  const uid_t user = geteuid() == 0 ? 65534 : geteuid();
  // Everyone gets search permission on the sandbox, so the switched user can reach the download
  // folder.
  fs::permissions(sandbox_.Path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(folder_, fs::perms::all | fs::perms::sticky_bit);
  const std::string game = Put("Game.zip", "partial");
  const std::string music = Put("Music.zip", "partial");
  // The skip comes after this chown, because a user who is not root can still hand a file to
  // itself.
  ASSERT_EQ(::chown(music.c_str(), user, static_cast<gid_t>(-1)), 0);
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own a file the user cannot remove";
  ASSERT_EQ(::chown(game.c_str(), 0, 0), 0);

  uid_t realId = 0, effectiveId = 0, savedId = 0;
  ASSERT_EQ(getresuid(&realId, &effectiveId, &savedId), 0);
  // Keeping savedId lets the later setresuid restore the root ids.
  ASSERT_EQ(setresuid(user, user, savedId), 0);
  DeleteDownloadedFiles(record_, W(folder_));
  ASSERT_EQ(setresuid(realId, effectiveId, savedId), 0);

  EXPECT_TRUE(fs::exists(game));
  EXPECT_FALSE(fs::exists(music));
  // Only Game.zip is named, by file name alone. Music.zip being gone shows the removal carried on
  // after the failure.
  EXPECT_EQ(Warnings(), std::vector<std::string>{std::string(msg::kCleanupDelete) + "Game.zip"});
}

}  // namespace
