// The download window controller in this process: its set-up in both modes, the folder checks,
// the free-space check and the close handling by state, with message boxes, the folder choice
// and the process end replaced, and downloads from a loopback server.
#include "ui/DownloadWindow.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/textctrl.h>

#include "HttpTestServer.h"
#include "FolderRights.h"
#include "ScreenSupport.h"
#include "TaskbarRecorder.h"
#include "TempDir.h"
#include "WindowSandbox.h"
#include "config/GameConfig.h"
#include "config/MultiLang.h"
#include "config/ResumerInfo.h"
#include "download/DownloadThread.h"
#include "download/Status.h"
#include "download/Thread.h"
#include "download/UrlFileName.h"
#include "platform/desktop_shortcut.h"
#include "ui/ColorGage.h"
#include "ui/DownloadList.h"
#include "ui/ImageButton.h"
#include "ui/ImageLabel.h"
#include "ui/MessageBox.h"
#include "ui/RegularWindow.h"

using lf::DefaultExecuteSeams;
using lf::DesktopDir;
using lf::DownloadDir;
using lf::DownloadWindowSeams;
using lf::kShortcutExtension;
using lf::SetFreeSpaceQuery;
using lf::SetMessageBoxHandler;
using lf::UrlFileName;
using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::HttpTestServer;
using test_support::ReadFileText;
using test_support::WaitFor;
using ui_test::LetFolderTakeFiles;
using ui_test::MakeFolderRefuseFiles;
using ui_test::TaskbarCalls;
using ui_test::TaskbarRecorder;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Each row gives a path, its separator, how many path parts to keep at each end, and the expected
// result, traced as follows. "/a/b/c" with 1 keeps the empty part before the first "/" and the
// last part "c", giving "/.../c". In the two long rows, 26 characters are kept at each end, so the
// result is 26 + 3 + 26 = 55 characters. "/short" and the empty path come back unchanged.
TEST(ShortenPathTest, KeepsHeadAndTailAroundAnEllipsis) {
  // clang-format off
  const struct {
    const char* path;
    char separator;
    // The number of path parts kept on each side of the ellipsis; the empty part before a leading
    // separator counts as one, which is why "/home" is the head of the second row.
    size_t count;
    const char* expected;
  } cases[] = {
      {"C:\\a\\b\\c\\d\\e", '\\', 2, "C:\\a\\...\\d\\e"},
      {"/home/player/Games/Lanternfly/Client/Data", '/', 2, "/home/.../Client/Data"},
      {"/a/b/c", '/', 1, "/.../c"},
      // Too few separators for both parts: the characters at both ends stay instead.
      {"/home/player_with_a_very_long_name_that_goes_on_and_on_and_on_forever", '/', 2, "/home/player_with_a_very_l...s_on_and_on_and_on_forever"},
      {"no-separator-at-all-but-far-longer-than-the-field-can-show-at-once", '/', 2, "no-separator-at-all-but-fa...the-field-can-show-at-once"},
      {"/short", '/', 2, "/short"},
      {"", '/', 2, ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The char pointers convert to wxString here, so the table needs no wxString literals; the
    // path is streamed with a failure so the failing row can be found.
    const wxString shortened = DownloadWindow::ShortenPath(c.path, c.separator, c.count);
    EXPECT_EQ(shortened, c.expected) << c.path;
    // A shortened result must fit the limit, but a path that cannot be cut may be as long as the
    // input, so the bound is the larger of the two.
    EXPECT_LE(shortened.length(),
              std::max<size_t>(DownloadWindow::kLongestShownPath, strlen(c.path)));
  }
}

// Every control entry gets the same font and colour so the window can be built from the config;
// only the id and, where given, the text differ between controls.
ControlEntry Entry(const wxString& id, const wxString& text = wxString()) {
  ControlEntry entry;
  entry.id = id;
  entry.fonts = {"DejaVu Sans 8"};
  entry.colours = {"#E0E0E0"};
  entry.text = text;
  return entry;
}

// Each test gets the same setup: a two-file download served slowly by a loopback server, a fresh
// resume record, a short language document, and a message box handler that records each box
// instead of showing it.
class DownloadControllerTest : public ui_test::WindowSandboxTest {
 protected:
  void SetUp() override {
    WindowSandboxTest::SetUp();
    // Taken before any test runs, so TearDown removes only a shortcut that this test's stop
    // created, not one the user already had.
    shortcutWasThere_ = fs::exists(ShortcutPath());
    // Only the message ids the controller looks up are given; each recorded box reads "title:
    // text", so for example S_CANNOT_MKDIR shows up as "Error: cannot make".
    const std::string lang =
        "<texts><lang code=\"en\">"
        "<msg id=\"S_RESUME\">continue?</msg><msg id=\"S_CANNOT_MKDIR\">cannot make</msg>"
        "<msg id=\"S_CANNOT_WRITEDIR\">cannot write</msg><msg id=\"S_CANNOT_REMOVE\">cannot "
        "remove</msg>"
        "<msg id=\"S_ARE_YOU_SURE_MESSAGE\">stop?</msg><msg "
        "id=\"S_ARE_YOU_SURE_MESSAGE_YES\">kept</msg>"
        "<msg id=\"E_DISKFULL\">disk full</msg><msg id=\"E_UNEXPECTED\">unexpected</msg>"
        "<msg id=\"S_PREPARING\">Preparing the download</msg>"
        "</lang></texts>";
    // The texts must be loaded before Open, because Setup receives them.
    texts_.LoadFromBytes(ByteBuffer(lang.begin(), lang.end()), "en");
    config_.GetWindow().title = "Controller Test";
    config_.GetWindow().colours = {"#252525"};
    // The ids name the controls the window looks for; the texts with "#{...}" fields are templates
    // that the window fills in with its rate and byte counts.
    config_.GetWindow().ctrls = {Entry("download_file"),
                                 Entry("download_rate", "#{speed}"),
                                 Entry("progress_text", "#{downloaded} / #{total}"),
                                 Entry("download", "Download"),
                                 Entry("resume", "Resume"),
                                 Entry("pause", "Pause"),
                                 Entry("download_text"),
                                 Entry("download_select", "Folder"),
                                 Entry("resumer_name", "Controller Test")};
    // Two files of 300000 and 200000 bytes, 500000 in all. Since the right side of the assignment
    // runs first, bodies_.size() is 0 and then 1, so a.bin holds only 'a' and b.bin only 'b'.
    for (const auto& [name, size] :
         {std::pair<std::string, size_t>{"a.bin", 300000}, {"b.bin", 200000}}) {
      bodies_[name] = std::string(size, static_cast<char>('a' + bodies_.size()));
      HttpReply reply;
      reply.body = bodies_[name];
      // The slow reply settings keep a download running long enough for a test to pause or close
      // the window while a file is still arriving.
      reply.slowBytes = 8192;
      reply.slowInterval = 20ms;
      server_.Route("/" + name, reply);
      // The third field carries the file's size as text; one test later replaces it with text that
      // has trailing words to check that only its leading digits are read.
      config_.GetFiles().push_back(
          {"client", wxString::FromUTF8(server_.Url("/" + name)), std::to_string(size), "1"});
    }
    // The record is built straight from the file list, so it is not resumable and Open starts in
    // the fresh mode unless a test replaces it.
    record_ = ResumerInfo(config_.GetFiles());
    // The directory must exist because the resume record is written as work/resumer.xml.
    fs::create_directories(sandbox_.File("work"));
    // Each box is recorded and onBox_ runs while the box would be open, which lets tests act under
    // a question. The returned answer_ stands in for the user's click.
    SetMessageBoxHandler([this](const wxString& text, const wxString& title, long) {
      boxes_.push_back(title + ": " + text);
      if (onBox_) onBox_();
      return answer_;
    });
  }

  // The handlers are reset before the window goes, so no later test inherits this fixture's box
  // handler or free-space query.
  void TearDown() override {
    SetMessageBoxHandler({});
    SetFreeSpaceQuery({});
    DestroyWindow();
    // Where the desktop is not in the sandbox, the shortcut a stop made goes again.
    if (!shortcutWasThere_) fs::remove(ShortcutPath());
    WindowSandboxTest::TearDown();
  }

  // The shortcut's name comes from the title "Controller Test", the same text the resumer_name
  // control carries.
  static fs::path ShortcutPath() {
    return fs::u8path(DesktopDir()) /
           fs::u8path(std::string("Controller Test") + kShortcutExtension);
  }

  // The frame is fetched before Destroy, because window_ cannot be used after it. Pumping events
  // afterwards lets the toolkit carry out the queued deletions before the next window opens.
  void DestroyWindow() {
    if (!window_) return;
    RegularWindow* frame = window_->GetControls().frame;
    window_->Destroy();  // stops the workers first
    window_ = nullptr;
    if (frame) frame->Destroy();
    PumpEvents();
  }

  // The seams record what the window would do to the process and the desktop: exit codes are
  // stored instead of ending the process, and a folder open is stored instead of run. An empty
  // chosen_ acts as a cancelled folder dialog. The resume record path is set before Setup and
  // Start, so that the window uses it from the start.
  void Open() {
    DownloadWindowSeams seams;
    seams.exitProcess = [this](int code) { exitCodes_.push_back(code); };
    seams.chooseFolder = [this](wxWindow*, wxString& folder) {
      folder = chosen_;
      return !chosen_.empty();
    };
    seams.execute = DefaultExecuteSeams();
    seams.execute.openFolder = [this](const wxString& folder) {
      opened_.push_back(folder);
      return true;
    };
    seams.taskbar = taskbar_.Maker();
    window_ = new DownloadWindow(&config_, &record_, seams);
    window_->SetResumeRecordPath(RecordPath());
    window_->Setup(&texts_);
    window_->Start();
  }

  RegularWindow* Frame() const { return window_->GetControls().frame; }
  wxString RecordPath() const { return wxString::FromUTF8(sandbox_.File("work/resumer.xml")); }
  std::string Folder() const { return sandbox_.File("games"); }
  bool Exited() const { return !exitCodes_.empty(); }
  // Events are pumped on every poll so that notices posted by the worker reach the window. The
  // result is false after 30 s, which the ASSERTs turn into a failure instead of a hang.
  bool WaitUntil(const std::function<bool()>& condition) {
    return WaitFor(
        [&] {
          PumpEvents();
          return condition();
        },
        30s);
  }

  HttpTestServer server_;
  std::map<std::string, std::string> bodies_;
  GameConfig config_;
  ResumerInfo record_;
  MultiLang texts_;
  DownloadWindow* window_ = nullptr;
  wxString chosen_;
  // The default answer of wxOK only dismisses a box; the tests that ask a question set wxYES, wxNO
  // or wxCANCEL first.
  int answer_ = wxOK;
  // Runs inside the box handler, so it sees the window in whatever state it has under an open box.
  std::function<void()> onBox_;
  std::vector<wxString> boxes_;
  std::vector<int> exitCodes_;
  std::vector<wxString> opened_;
  TaskbarRecorder taskbar_;
  bool shortcutWasThere_ = false;
};

TEST_F(DownloadControllerTest, FreshSetupOffersTheDownloadIntoTheUsersDownloadFolder) {
  // 300000 is read from "300000 bytes", and "no digits" counts as 0, so the check expects 300000 +
  // 200000 + 0 = 500000.
  config_.GetFiles()[0].hash = "300000 bytes";  // leading digits count
  config_.GetFiles().push_back({"client", "http://127.0.0.1:9/c.bin", "no digits", "3"});
  Open();
  const DownloadWindowControls& c = window_->GetControls();
  EXPECT_EQ(window_->GetBytesToCheck(), 500000u);
  // A fresh record has no folder of its own, so the user's download folder is offered.
  EXPECT_EQ(window_->GetDownloadFolder(), wxString::FromUTF8(DownloadDir()));
  EXPECT_EQ(c.folderField->GetValue(), window_->GetDownloadFolder());
  EXPECT_TRUE(c.downloadButton->IsShown());
  EXPECT_FALSE(c.resumeButton->IsShown());
  EXPECT_FALSE(c.pauseButton->IsShown());
  EXPECT_FALSE(c.folderButton->IsDisabled());
  EXPECT_TRUE(Frame()->IsShown());
  EXPECT_EQ(window_->GetState(), DownloadWindow::kIdle);
}

// Saving the record and reading it back through Check gives a resumable record with a.bin at
// 100000 of its 300000 bytes.
TEST_F(DownloadControllerTest, ResumeModeWaitsForTheResumeClickInTheLockedFolder) {
  fs::create_directories(Folder());
  record_.SetDownloadDir(wxString::FromUTF8(Folder()));
  sandbox_.Write("games/a.bin", bodies_["a.bin"].substr(0, 100000));
  record_.GetEntries()[0].SetDownloadedSize(100000);
  ASSERT_TRUE(record_.Save(RecordPath()));
  record_ = ResumerInfo::Check(config_.GetFiles(), RecordPath());
  ASSERT_TRUE(record_.IsResumable());

  Open();
  const DownloadWindowControls& c = window_->GetControls();
  EXPECT_FALSE(c.downloadButton->IsShown());
  EXPECT_TRUE(c.resumeButton->IsShown());
  EXPECT_TRUE(c.folderButton->IsDisabled());
  EXPECT_EQ(c.folderButton->GetTextColour(), wxColour("#4A4A4A"));
  EXPECT_EQ(window_->GetDownloadFolder(), wxString::FromUTF8(Folder()));
  EXPECT_TRUE(window_->IsStartDeferred());
  // The worker sizes the list behind the shown window, then waits for the click.
  ASSERT_TRUE(WaitUntil([&] { return window_->IsListChecked(); }));
  // 200000 bytes are left of a.bin and all 200000 of b.bin, so 400000 bytes remain to fetch.
  EXPECT_EQ(window_->GetBytesToCheck(), 400000u) << "what is still needed";
  EXPECT_EQ(window_->GetState(), DownloadWindow::kIdle);
  // The wait leaves the worker time to start fetching on its own; the unchanged file size and the
  // HEAD-only requests show that it only sized the list.
  std::this_thread::sleep_for(200ms);
  PumpEvents();
  EXPECT_EQ(fs::file_size(Folder() + "/a.bin"), 100000u) << "nothing fetched before the click";
  for (const HttpRequest& request : server_.Requests()) EXPECT_EQ(request.method, "HEAD");

  // OnResume is called directly, standing in for the button click.
  window_->OnResume();
  EXPECT_EQ(window_->GetState(), DownloadWindow::kDownloading);
  EXPECT_FALSE(c.resumeButton->IsShown());
  EXPECT_TRUE(c.pauseButton->IsShown());
  ASSERT_TRUE(WaitUntil([&] { return Exited(); }));
  EXPECT_EQ(ReadFileText(Folder() + "/a.bin"), bodies_["a.bin"]);
  // The config has no actions, so completion opens the download folder, which the seam records.
  EXPECT_EQ(opened_, std::vector<wxString>{wxString::FromUTF8(Folder())})
      << "without actions the folder is shown";
  // A completed download removes its resume record.
  EXPECT_FALSE(fs::exists(RecordPath().utf8_string()));
}

TEST_F(DownloadControllerTest, ResumeModeShowsOnTheTaskbarWhatTheGaugeShows) {
  fs::create_directories(Folder());
  record_.SetDownloadDir(wxString::FromUTF8(Folder()));
  sandbox_.Write("games/a.bin", bodies_["a.bin"].substr(0, 100000));
  record_.GetEntries()[0].SetDownloadedSize(100000);
  ASSERT_TRUE(record_.Save(RecordPath()));
  record_ = ResumerInfo::Check(config_.GetFiles(), RecordPath());
  ASSERT_TRUE(record_.IsResumable());

  Open();
  // The recorder was made for exactly one window, the shown frame.
  EXPECT_EQ(taskbar_.Windows(), std::vector<wxWindow*>{Frame()}) << "the visible window's button";
  // 100000 of the 500000 bytes, not of the 400000 still needed.
  EXPECT_EQ(taskbar_.Calls(), TaskbarCalls{"show 100000/500000"});
  // The gauge shows a percentage: 100000 / 500000 = 20.
  EXPECT_EQ(window_->GetControls().progressGauge->GetValue(), 20.0);
}

TEST_F(DownloadControllerTest, TheTaskbarFollowsTheDownloadAndIsClearedWhenItIsComplete) {
  chosen_ = wxString::FromUTF8(Folder());
  Open();
  // OnSelectFolder takes chosen_ through the seam before the download starts there.
  window_->OnSelectFolder();
  window_->OnDownload();
  ASSERT_TRUE(WaitUntil([&] { return Exited(); }));
  const TaskbarCalls& calls = taskbar_.Calls();
  // At least one progress call and the final hide are expected.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.back(), "hide") << "the completion clears it";
  EXPECT_NE(std::find(calls.begin(), calls.end(), "show 500000/500000"), calls.end());
  // Consecutive calls are compared pairwise; the first and last calls are only checked by the
  // assertions above.
  for (size_t i = 1; i + 1 < calls.size(); ++i) {
    EXPECT_NE(calls[i], calls[i - 1]) << "a repeat reached the button";
  }
}

TEST_F(DownloadControllerTest, FolderProblemsAreShownAndStartNothing) {
  // a-file is a plain file, so no folder can be made beneath it, which gives the "cannot make"
  // case.
  sandbox_.Write("a-file", "x");
  std::vector<std::pair<std::string, wxString>> cases = {
      {sandbox_.File("a-file/games"), "Error: cannot make"}};
  // Where the system lets this test refuse files (not as root on Linux, not under wine).
  const bool refusing = MakeFolderRefuseFiles(Folder());
  // A folder that exists but takes no files gives the "cannot write" box instead.
  if (refusing) cases.push_back({Folder(), "Error: cannot write"});
  Open();
  for (const auto& [folder, box] : cases) {
    SCOPED_TRACE(folder);
    boxes_.clear();
    chosen_ = wxString::FromUTF8(folder);
    window_->OnSelectFolder();
    window_->OnDownload();
    // Each bad folder shows exactly one box, and the window stays idle with no worker.
    EXPECT_EQ(boxes_, std::vector<wxString>{box});
    EXPECT_EQ(window_->GetState(), DownloadWindow::kIdle);
    EXPECT_FALSE(window_->HasDownloadWorker());
  }
  // The rights are given back so that the sandbox can delete the folder afterwards.
  if (refusing) LetFolderTakeFiles(Folder());
  EXPECT_FALSE(Exited());
}

TEST_F(DownloadControllerTest, ALongChosenPathIsShownShortAndUsedWhole) {
  // As the directory dialog gives it: in the system's own separators.
  const wxString sep = wxFileName::GetPathSeparator();
  // Built with the system's separator, as the directory dialog returns it, so that the shortening
  // finds its parts.
  chosen_ = wxString::FromUTF8(sandbox_.Path().string()) + sep + "a-rather-long-folder-name" + sep +
            "for-the-games" + sep + "of-this-player";
  Open();
  window_->OnSelectFolder();
  // The full path is what the download uses; only the field shows the short form.
  EXPECT_EQ(window_->GetDownloadFolder(), chosen_);
  const wxString shown = window_->GetControls().folderField->GetValue();
  EXPECT_NE(shown, chosen_);
  EXPECT_TRUE(shown.EndsWith(sep + "for-the-games" + sep + "of-this-player")) << shown;
  EXPECT_TRUE(shown.Contains("...")) << shown;
}

TEST_F(DownloadControllerTest, NotEnoughFreeSpaceEndsTheProgram) {
  // 1000 free bytes fall far short of the 500000 needed.
  SetFreeSpaceQuery([](const wxString&, uint64_t& freeBytes) {
    freeBytes = 1000;
    return true;
  });
  Open();
  window_->OnDownload();
  ASSERT_TRUE(WaitUntil([&] { return Exited(); }));
  EXPECT_EQ(boxes_, std::vector<wxString>{"Error: disk full"});
  // The disk-full end still exits with code 0, after its box.
  EXPECT_EQ(exitCodes_, std::vector<int>{0});
  EXPECT_FALSE(window_->HasDownloadWorker());
  // Only the size queries went out; nothing was fetched.
  for (const HttpRequest& request : server_.Requests()) EXPECT_EQ(request.method, "HEAD");
}

// The size queries run on the download worker: the click returns at once, the window is in
// its downloading state and paints the preparing text (or keeps its own text when the document
// has none) while the server holds every size query, and the download then completes.
TEST_F(DownloadControllerTest, TheWindowPaintsWhileTheWorkerSizesTheList) {
  // Each HEAD is held for this long, which gives the checks below time to run while the sizing is
  // still going on.
  constexpr auto kHeadDelay = 1500ms;
  HttpTestServer slow;
  std::atomic<int> headsAnswered{0};
  slow.SetHandler([&](const HttpRequest& request) {
    // The path without its leading "/" names the file, so each reply carries that file's body.
    HttpReply reply = HttpReply::Text(bodies_[request.Path().substr(1)]);
    if (request.method == "HEAD") {
      std::this_thread::sleep_for(kHeadDelay);
      ++headsAnswered;
    }
    return reply;
  });
  // The file URLs move to the slow server but keep their file names.
  for (FileEntry& file : config_.GetFiles())
    file.url = wxString::FromUTF8(slow.Url("/" + UrlFileName(file.url).utf8_string()));
  // The record is rebuilt so that its entries match the new URLs.
  record_ = ResumerInfo(config_.GetFiles());
  // The first pass has S_PREPARING in the texts; the second reloads a document without it, so the
  // label keeps the text the test gave it.
  for (const bool withText : {true, false}) {
    SCOPED_TRACE(withText);
    if (!withText) {
      const std::string lang =
          "<texts><lang code=\"en\"><msg id=\"E_DISKFULL\">full</msg></lang></texts>";
      texts_.LoadFromBytes(ByteBuffer(lang.begin(), lang.end()), "en");
    }
    headsAnswered = 0;
    // Separate folders keep the second pass from finding the first pass's files and asking to
    // resume.
    const std::string folder = Folder() + (withText ? "/one" : "/two");
    chosen_ = wxString::FromUTF8(folder);
    Open();
    window_->OnSelectFolder();
    ImageLabel* label = window_->GetControls().fileLabel;
    label->SetLabel("Ready");
    // The label is first seen painted with a known text, so a later change of the painted text
    // shows that a repaint happened.
    ASSERT_TRUE(WaitUntil([&] { return label->GetPaintedText() == "Ready"; }));

    window_->OnDownload();
    // No HEAD has been answered yet, so OnDownload returned without waiting for the sizing.
    EXPECT_EQ(headsAnswered, 0) << "the click waited for the sizing";
    EXPECT_EQ(window_->GetState(), DownloadWindow::kDownloading);
    EXPECT_TRUE(window_->GetControls().pauseButton->IsShown());
    EXPECT_TRUE(window_->GetControls().folderButton->IsDisabled());
    const wxString shown = withText ? "Preparing the download" : "Ready";
    ASSERT_TRUE(
        WaitUntil([&] { return label->GetPaintedText() == shown && label->GetLabel() == shown; }));
    // A repaint the toolkit asks for is also served while the queries are held.
    const wxString before = label->GetPaintedText();
    label->SetLabel("Repainted");
    ASSERT_TRUE(WaitUntil([&] { return label->GetPaintedText() == "Repainted"; }));
    // Still no answered HEAD: the repaint happened while every query was held.
    EXPECT_EQ(headsAnswered, 0) << "the sizing ended before the window painted";
    EXPECT_EQ(before, shown);

    ASSERT_TRUE(WaitUntil([&] { return Exited(); }));
    EXPECT_EQ(ReadFileText(folder + "/a.bin"), bodies_["a.bin"]);
    EXPECT_EQ(ReadFileText(folder + "/b.bin"), bodies_["b.bin"]);
    // Once the sizing is done, the count covers both whole files.
    EXPECT_EQ(window_->GetBytesToCheck(), 500000u);
    EXPECT_EQ(boxes_, std::vector<wxString>{});
    // Each pass opens its own window, so the old one goes, and its exit code is cleared before the
    // next pass.
    DestroyWindow();
    exitCodes_.clear();
  }
}

// Pause and close while the worker sizes behave as during a download: the pause shows the
// resume button, the stop question's Cancel leaves the worker at its queries, and Yes ends the
// held queries while the server still holds them and keeps the download for later.
TEST_F(DownloadControllerTest, PauseAndStopWhileTheWorkerSizesTheList) {
  // The server holds every size query until the test lets it go, or gives up after a while.
  std::mutex mutex;
  // Shared with the server's thread: released lets the held HEADs go, and gaveUp records that a
  // HEAD waited until the client timeout.
  std::condition_variable changed;
  bool released = false;
  bool gaveUp = false;
  std::atomic<int> heads{0};
  HttpTestServer slow;
  slow.SetHandler([&](const HttpRequest& request) {
    HttpReply reply;
    reply.body = bodies_[request.Path().substr(1)];
    reply.slowBytes = 8192;
    reply.slowInterval = 20ms;
    if (request.method == "HEAD") {
      ++heads;
      std::unique_lock<std::mutex> lock(mutex);
      // Each HEAD waits until release or until the client timeout, whichever comes first.
      if (!changed.wait_for(lock, HttpTestServer::kClientTimeout, [&] { return released; }))
        gaveUp = true;
    }
    return reply;
  });
  const auto release = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  };
  for (FileEntry& file : config_.GetFiles())
    file.url = wxString::FromUTF8(slow.Url("/" + UrlFileName(file.url).utf8_string()));
  record_ = ResumerInfo(config_.GetFiles());
  chosen_ = wxString::FromUTF8(Folder());
  Open();
  window_->OnSelectFolder();
  window_->OnDownload();
  // Both HEADs are held at once, which shows that the two size queries are not made one after the
  // other.
  ASSERT_TRUE(WaitUntil([&] { return heads == 2; })) << "both size queries run side by side";
  window_->OnPause();
  EXPECT_EQ(window_->GetState(), DownloadWindow::kPaused);
  EXPECT_TRUE(window_->GetControls().resumeButton->IsShown());
  // With Cancel the question is asked once, the state stays paused, and the worker stays.
  answer_ = wxCANCEL;
  Frame()->Close();
  EXPECT_EQ(boxes_, std::vector<wxString>{"Stop: stop?"});
  EXPECT_EQ(window_->GetState(), DownloadWindow::kPaused);
  EXPECT_TRUE(window_->HasDownloadWorker());

  answer_ = wxYES;
  // With Yes, Close returns only after the worker has ended, while the server still holds both
  // HEADs.
  Frame()->Close();
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Checked before release: the stop ended the held queries itself and did not wait for the
    // server to time out.
    EXPECT_FALSE(gaveUp) << "the stop waited for the queries";
  }
  // Releasing the held handlers lets the server's threads finish before it is destroyed.
  release();
  EXPECT_EQ(exitCodes_, std::vector<int>{0});
  EXPECT_EQ(boxes_.back(), "Shortcut Created: kept");
  EXPECT_FALSE(window_->HasDownloadWorker());
  // The saved record lists both files with nothing downloaded, and no file was created, since the
  // stop came during the sizing.
  const ResumerInfo saved = ResumerInfo::Load(RecordPath());
  ASSERT_EQ(saved.GetEntries().size(), 2u);
  for (const ResumeEntry& entry : saved.GetEntries()) EXPECT_EQ(entry.GetDownloadedSize(), 0u);
  EXPECT_FALSE(fs::exists(Folder() + "/a.bin"));
}

TEST_F(DownloadControllerTest, ClosingTheIdleWindowEndsWithoutAQuestion) {
  Open();
  // An idle window has nothing to keep, so no question is asked and the exit code is 0.
  Frame()->Close();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(exitCodes_, std::vector<int>{0});
}

// A close request from outside the close button while a resumed download runs: the question is
// asked with the worker held, and Yes keeps the download instead of deleting its record.
TEST_F(DownloadControllerTest, OutsideCloseWhileResumedAsksWithTheWorkerHeld) {
  chosen_ = wxString::FromUTF8(Folder());
  Open();
  window_->OnSelectFolder();
  window_->OnDownload();
  // Waiting past 16384 bytes makes sure that a.bin is being written, so that a pause has a
  // download to hold.
  ASSERT_TRUE(WaitUntil([&] {
    return fs::exists(Folder() + "/a.bin") && fs::file_size(Folder() + "/a.bin") > 16384;
  }));
  window_->OnPause();
  // Pause and then resume puts the window in kResumed, the state this test is about.
  window_->OnResume();
  ASSERT_EQ(window_->GetState(), DownloadWindow::kResumed);

  uintmax_t sizeAtQuestion = 0;
  bool grewDuringQuestion = false;
  // Inside the stop question, the file size is measured across 300 ms; any growth would mean the
  // worker kept writing while the question was open.
  onBox_ = [&] {
    if (!boxes_.back().StartsWith("Stop")) return;
    // The pause is not waited for: the worker parks at its next block.
    std::this_thread::sleep_for(50ms);
    sizeAtQuestion = fs::file_size(Folder() + "/a.bin");
    std::this_thread::sleep_for(300ms);  // a running worker would write meanwhile
    grewDuringQuestion = fs::file_size(Folder() + "/a.bin") != sizeAtQuestion;
  };
  answer_ = wxCANCEL;
  Frame()->Close();
  EXPECT_EQ(boxes_, std::vector<wxString>{"Stop: stop?"});
  EXPECT_FALSE(grewDuringQuestion);
  EXPECT_FALSE(Exited());
  // After Cancel, the file grows again.
  ASSERT_TRUE(WaitUntil([&] { return fs::file_size(Folder() + "/a.bin") > sizeAtQuestion; }))
      << "Cancel lets the download go on";

  // Closing again while the question is open (the close button, then the window manager) asks
  // nothing more and leaves the worker held until the open question is answered.
  onBox_ = [&] {
    // Runs only for the first question of this round; the nested closes would produce more boxes
    // and must not act again.
    if (boxes_.size() > 2) return;
    window_->OnCloseButton();
    Frame()->Close();
    std::this_thread::sleep_for(50ms);
    sizeAtQuestion = fs::file_size(Folder() + "/a.bin");
    std::this_thread::sleep_for(300ms);
    grewDuringQuestion = fs::file_size(Folder() + "/a.bin") != sizeAtQuestion;
  };
  Frame()->Close();
  // Exactly two boxes in all: the nested close button and window close asked nothing.
  EXPECT_EQ(boxes_, (std::vector<wxString>{"Stop: stop?", "Stop: stop?"}));
  EXPECT_FALSE(grewDuringQuestion);
  EXPECT_FALSE(Exited());
  ASSERT_TRUE(WaitUntil([&] { return fs::file_size(Folder() + "/a.bin") > sizeAtQuestion; }))
      << "Cancel lets the download go on";

  answer_ = wxYES;
  Frame()->Close();
  EXPECT_EQ(exitCodes_, std::vector<int>{0});
  EXPECT_EQ(boxes_.back(), "Shortcut Created: kept");
  const ResumerInfo saved = ResumerInfo::Load(RecordPath());
  // On Yes the record keeps the download, with a.bin's size as it stood when the stop came.
  EXPECT_EQ(saved.GetEntries()[0].GetDownloadedSize(), fs::file_size(Folder() + "/a.bin"));
  EXPECT_FALSE(window_->HasDownloadWorker());
}

TEST_F(DownloadControllerTest, ACloseRequestUnderAnOpenBoxEndsNothing) {
  chosen_ = wxString::FromUTF8(Folder());
  fs::create_directories(Folder());
  // A partial a.bin in the chosen folder makes OnDownload ask whether to resume.
  std::ofstream(Folder() + "/a.bin") << "part";
  Open();
  window_->OnSelectFolder();
  // The window manager's close arrives while the resume question is open; with Cancel, the window
  // still neither exits nor starts.
  onBox_ = [&] { Frame()->Close(); };  // the window manager's close, let through by the box
  answer_ = wxCANCEL;
  window_->OnDownload();
  EXPECT_EQ(boxes_, std::vector<wxString>{"Resume: continue?"});
  EXPECT_FALSE(Exited());
  EXPECT_EQ(window_->GetState(), DownloadWindow::kIdle);
}

// Notices that arrive while the stop question is open (its modal loop dispatches events, which
// the box handler here does by pumping them) are held; after the answer a completion or an
// error decides before the answer, and nothing starts or ends under the question.
class HeldNoticeTest : public DownloadControllerTest {
 protected:
  // Returns once a.bin is being written, so the window is in its downloading state when the
  // question comes.
  void StartDownloading() {
    chosen_ = wxString::FromUTF8(Folder());
    Open();
    window_->OnSelectFolder();
    window_->OnDownload();
    ASSERT_TRUE(WaitUntil([&] {
      return fs::exists(Folder() + "/a.bin") && fs::file_size(Folder() + "/a.bin") > 16384;
    }));
  }

  // Under the stop question: queues `id` with `status` as a worker would, and runs the events
  // a modal loop would run meanwhile.
  void QueueUnderTheQuestion(int id, Status status) {
    // Runs only under the stop question. It posts the notice as the worker would, pumps events for
    // about 200 ms as a modal loop would, and then takes snapshots of the window as it is under
    // the question.
    onBox_ = [this, id, status] {
      if (!boxes_.back().StartsWith("Stop")) return;
      PostStatus(window_->GetNoticeTarget(), id, status);
      for (int i = 0; i < 20; ++i) {
        PumpEvents();
        std::this_thread::sleep_for(10ms);
      }
      stateUnderQuestion_ = window_->GetState();
      exitedUnderQuestion_ = Exited();
      openedUnderQuestion_ = !opened_.empty();
    };
  }

  // Snapshots taken under the question, compared with the outcome once the answer is given.
  DownloadWindow::State stateUnderQuestion_ = DownloadWindow::kIdle;
  bool exitedUnderQuestion_ = false;
  bool openedUnderQuestion_ = false;
};

TEST_F(HeldNoticeTest, ACompletionUnderTheQuestionActsOnlyAfterTheAnswerAndWinsOverIt) {
  // Every answer must lead to the same completion, so each pass starts a fresh download and cleans
  // up at its end.
  for (int answer : {wxYES, wxNO, wxCANCEL}) {
    SCOPED_TRACE(answer);
    StartDownloading();
    QueueUnderTheQuestion(ID_DOWNLOAD_COMPLETED, Status());
    answer_ = answer;
    window_->OnCloseButton();

    // Under the question the completion is held, and the state stays downloading.
    EXPECT_EQ(stateUnderQuestion_, DownloadWindow::kDownloading);
    EXPECT_FALSE(openedUnderQuestion_) << "nothing runs the actions under the question";
    EXPECT_FALSE(exitedUnderQuestion_);
    // Afterwards the completion goes on as if the stop had not been asked for: no shortcut,
    // no deleted files, the actions run (here: the folder opens), and the process ends.
    EXPECT_EQ(boxes_, std::vector<wxString>{"Stop: stop?"});
    // After the answer the completion runs once: the folder opens and the process ends with 0.
    EXPECT_EQ(opened_.size(), 1u);
    EXPECT_EQ(exitCodes_, std::vector<int>{0});
    EXPECT_TRUE(fs::exists(Folder() + "/a.bin"));
    EXPECT_FALSE(window_->HasDownloadWorker());
    EXPECT_FALSE(Frame()->IsShown()) << "the window is gone while the last reports go out";
    DestroyWindow();
    boxes_.clear();
    opened_.clear();
    exitCodes_.clear();
    fs::remove_all(Folder());
  }
}

TEST_F(HeldNoticeTest, AnErrorUnderTheQuestionEndsAsAnErrorWhateverTheAnswer) {
  StartDownloading();
  // An error notice whose message is the id E_UNEXPECTED, which the texts show as "unexpected".
  Status error;
  error.code = STATUS_ERROR;
  error.message = "E_UNEXPECTED";
  QueueUnderTheQuestion(ID_DOWNLOAD_STATUS, error);
  answer_ = wxNO;
  window_->OnCloseButton();

  EXPECT_EQ(stateUnderQuestion_, DownloadWindow::kDownloading);
  EXPECT_FALSE(exitedUnderQuestion_);
  EXPECT_EQ(boxes_, (std::vector<wxString>{"Stop: stop?", "Error: unexpected"}))
      << "the error box comes after the question, not inside its loop";
  // The error wins over the No: the window ends in kExiting, and the record and the file are kept.
  EXPECT_EQ(window_->GetState(), DownloadWindow::kExiting);
  EXPECT_EQ(exitCodes_, std::vector<int>{0});
  EXPECT_TRUE(fs::exists(RecordPath().utf8_string())) << "an error keeps the download, No or not";
  EXPECT_TRUE(fs::exists(Folder() + "/a.bin"));
}

TEST_F(HeldNoticeTest, CancelHandlesTheHeldNoticesInOrderAndGoesOn) {
  StartDownloading();
  Status progress;
  progress.code = STATUS_PROGRESS;
  // A progress notice whose URL's file name, held-under-the-question.bin, is what the file label
  // would show.
  progress.url = wxString::FromUTF8(server_.Url("/held-under-the-question.bin"));
  QueueUnderTheQuestion(ID_DOWNLOAD_STATUS, progress);
  answer_ = wxCANCEL;
  wxString labelUnderQuestion;
  // The queuing handler is copied and wrapped, so the label is also read while the question is
  // still open.
  const auto queue = onBox_;
  onBox_ = [&] {
    queue();
    labelUnderQuestion = window_->GetControls().fileLabel->GetLabel();
  };
  window_->OnCloseButton();
  // Under the question the label still shows the old text; only after the answer does the held
  // notice reach it.
  EXPECT_NE(labelUnderQuestion, "held-under-the-question.bin");
  EXPECT_EQ(window_->GetControls().fileLabel->GetLabel(), "held-under-the-question.bin")
      << "the held notice is shown right after the answer";
  EXPECT_FALSE(Exited());
  EXPECT_EQ(window_->GetState(), DownloadWindow::kDownloading);
  // Taken after the answer, so further growth shows that Cancel let the worker go on.
  const uintmax_t sizeAfterAnswer = fs::file_size(Folder() + "/a.bin");
  ASSERT_TRUE(WaitUntil([&] { return fs::file_size(Folder() + "/a.bin") > sizeAfterAnswer; }))
      << "Cancel lets the download go on";
}

// The stop's end report goes out before the process ends, after every box, with the window
// hidden: on Yes the "Shortcut Created" box's loop no longer carries it, on No it is no longer
// lost.
TEST_F(HeldNoticeTest, TheStopIsReportedBeforeTheEndAndNeverThroughABox) {
  HttpTestServer reports;
  // A loopback report service: getseedkey answers with a key, and every other report with a plain
  // success.
  reports.SetHandler([](const HttpRequest& request) {
    return HttpReply::Text(request.Path() == "/getseedkey" ? "{\"Result\":true,\"Key\":\"k\"}"
                                                           : "{\"Result\":true}");
  });
  // Each report type points at its own path, so the requests can be counted by path.
  for (const char* type : {"getseedkey", "poststart", "postseed", "postend"})
    config_.GetSeeds().push_back(
        SeedEntry{type, wxString::FromUTF8(reports.Url(std::string("/") + type))});
  // Counts the end reports received so far.
  const auto endReports = [&] {
    size_t n = 0;
    for (const HttpRequest& request : reports.Requests()) n += request.Path() == "/postend";
    return n;
  };

  for (int answer : {wxNO, wxYES}) {
    SCOPED_TRACE(answer);
    StartDownloading();
    size_t endsBeforeTheLastBox = 0;
    size_t endsAfterItsLoop = 0;
    // Runs only in the "Shortcut Created" box that Yes shows; it counts end reports before and
    // after pumping that box's loop.
    onBox_ = [&] {
      if (!boxes_.back().StartsWith("Shortcut Created")) return;
      endsBeforeTheLastBox = endReports();
      for (int i = 0; i < 20; ++i) {
        PumpEvents();
        std::this_thread::sleep_for(10ms);
      }
      endsAfterItsLoop = endReports();
    };
    // A baseline, so only the reports this close causes are counted.
    const size_t endsBefore = endReports();
    answer_ = answer;
    window_->OnCloseButton();
    ASSERT_EQ(exitCodes_, std::vector<int>{0});
    EXPECT_FALSE(Frame()->IsShown());
    // No shows no shortcut box, so the count inside the box is compared only for Yes.
    if (answer == wxYES) {
      EXPECT_EQ(endsAfterItsLoop, endsBeforeTheLastBox) << "nothing is reported through the box";
    }
    // The pause of the question ("10") and the stop ("21"), the stop as the last request.
    EXPECT_EQ(endReports() - endsBefore, 2u);
    // The stop's report is the very last request the service receives.
    EXPECT_EQ(reports.Requests().back().Path(), "/postend");
    DestroyWindow();
    boxes_.clear();
    exitCodes_.clear();
    onBox_ = nullptr;
    fs::remove_all(Folder());
  }
}

}  // namespace
