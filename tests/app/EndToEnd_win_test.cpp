// The whole Windows program as a player uses it, under wine: its window appears, a folder is
// chosen and Download is pressed, the game comes from a loopback server and is extracted, the
// installer without a code signature is refused, and the process ends with exit code 0. A Linux
// tool cannot reach wine's windows from a Windows test process, so clicks are posted to the
// window found by its title, as the system delivers real ones. The folder dialog is answered
// through the program's test seam. Wine has no UAC: on Windows itself the test would have to run
// elevated, since CreateProcess refuses a program whose manifest asks for administrator rights
// to a caller that has none, and an elevated window ignores messages from one. The working folder is the machine's, under the common
// application data folder: the test removes the one its configuration location names.
#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/datetime.h>

#include "ChildProcess.h"
#include "HttpTestServer.h"
#include "NativePath.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "WideText.h"
#include "app/BaseInfo.h"
#include "install/ActionMessages.h"

using test_support::ChildProcess;
using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::HttpTestServer;
using test_support::NativePath;
using test_support::ReadFileText;
using test_support::TempDir;
using test_support::Utf8FromWide;
using test_support::WaitFor;
using test_support::WideFromUtf8;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = LF_PROGRAM_UNDER_TEST;
const std::string kGameDir = LF_E2E_GAME_DIR;  // tree/ and its Data.zip, made at build time
const std::string kInstaller = LF_E2E_INSTALLER;
const std::string kFixtures = LF_FIXTURES_DIR;
const std::string kTitle = "Lanternfly End To End";
// Client-area points of the fixed layout.
constexpr POINT kDownloadButton = {467 + 30, 375 + 18};
constexpr POINT kFolderButton = {480, 436};

const std::vector<std::string> kGameTree = {"data/levels/one.bin", "data/levels/two.bin",
                                            "data/readme.txt", "music/theme.ogg"};

std::string CommonAppData() {
  wchar_t path[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
    return {};
  return Utf8FromWide(path);
}

struct WindowSearch {
  DWORD pid;
  std::wstring title;
  HWND found = nullptr;
};

BOOL CALLBACK CheckWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t title[256];
  const int length = GetWindowTextW(window, title, 256);
  if (pid == search->pid && IsWindowVisible(window) &&
      std::wstring(title, length > 0 ? length : 0) == search->title) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// The visible top-level window of process `pid` with the title; null while there is none.
HWND FindVisibleWindow(DWORD pid, const std::string& title) {
  WindowSearch search{pid, WideFromUtf8(title)};
  EnumWindows(CheckWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A left click at `point` of the window's client area, posted to the innermost visible child
// there with the point in that child's coordinates, as the system delivers a real click.
void Click(HWND window, POINT point) {
  HWND target = window;
  for (;;) {
    HWND child = ChildWindowFromPointEx(target, point, CWP_SKIPINVISIBLE);
    if (!child || child == target) break;
    MapWindowPoints(target, child, &point, 1);
    target = child;
  }
  const LPARAM at = MAKELPARAM(point.x, point.y);
  PostMessageW(target, WM_MOUSEMOVE, 0, at);
  PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(target, WM_LBUTTONUP, 0, at);
}

// The text of a control: GetWindowText does not ask a window of another process for it.
BOOL CALLBACK AddText(HWND window, LPARAM texts) {
  wchar_t text[512];
  DWORD_PTR length = 0;
  if (SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000,
                          &length) &&
      length > 0)
    reinterpret_cast<std::vector<std::string>*>(texts)->push_back(
        Utf8FromWide(std::wstring(text, length)));
  return TRUE;
}

// Whether a child of the window shows `folder`, or its shortened form (which keeps the last
// two names).
bool ShowsFolder(HWND window, const std::string& folder) {
  std::vector<std::string> texts;
  EnumChildWindows(window, AddText, reinterpret_cast<LPARAM>(&texts));
  const std::string tail = folder.substr(folder.rfind('\\', folder.rfind('\\') - 1));
  for (const std::string& text : texts)
    if (text == folder || (text.size() > tail.size() &&
                           text.compare(text.size() - tail.size(), tail.size(), tail) == 0))
      return true;
  return false;
}

class WindowsEndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = sandbox_.File("Games\\Lanternfly");
    fs::create_directories(folder_);

    const std::string archive = ReadFileText(kGameDir + "/Data.zip");
    ASSERT_FALSE(archive.empty()) << kGameDir;
    const size_t third = archive.size() / 3 + 1;
    for (int i = 0; i < 3; ++i)
      files_.emplace_back("Data.zip.00" + std::to_string(i + 1), archive.substr(i * third, third));
    files_.emplace_back("Setup.exe", ReadFileText(kInstaller));
    for (const auto& [name, bytes] : files_) {
      HttpReply reply;
      reply.body = bytes;
      server_.Route("/files/" + name, reply);
    }
    server_.Route("/game.xml", HttpReply::Text(GameConfiguration()));
    server_.Route("/lang.xml", HttpReply::Text(ReadFileText(kFixtures + "/e2e-lang.xml")));
    tracePath_ = sandbox_.File("messages.txt");
  }

  void TearDown() override {
    program_.reset();
    std::error_code error;
    fs::remove_all(WorkDir(), error);
  }

  std::string GameConfiguration() const {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gameconfig>\n"
        "<patch version=\"1.0\" url=\"\" hash=\"\"/>\n<files>\n";
    int id = 1;
    for (const auto& [name, bytes] : files_)
      xml += "<file group=\"client\" url=\"" + server_.Url("/files/" + name) + "\" hash=\"" +
             std::to_string(bytes.size()) + "\" id=\"" + std::to_string(id++) + "\"/>\n";
    xml +=
        "</files>\n<actions>\n"
        "<action type=\"uncompress\" target=\"Data.zip.001\"/>\n"
        "<action type=\"execute\" target=\"Setup.exe\"/>\n"
        "</actions>\n<seeds>\n";
    // The statistics service answers nothing useful: reporting only logs its failures.
    for (const char* type : {"getthrowinterval", "getseedkey", "poststart", "postseed", "postend"})
      xml += "<seed type=\"" + std::string(type) + "\" url=\"" + server_.Url("/seed/") + type +
             "\"/>\n";
    xml += "</seeds>\n<window id=\"e2e\" title=\"" + kTitle +
           "\" font=\"DejaVu Sans 9\" color=\"#252525\">\n"
           "<ctrl id=\"download_file\" color=\"#E0E0E0\"/>\n"
           "<ctrl id=\"download_rate\" color=\"#BDBDBD\">#{speed}</ctrl>\n"
           "<ctrl id=\"remaining_time\" color=\"#BDBDBD\">%H:%M:%S</ctrl>\n"
           "<ctrl id=\"progress_text\" color=\"#FFFFFF\">#{downloaded} / #{total}</ctrl>\n"
           "<ctrl id=\"download\" color=\"#FFFFFF\">${S_BTN_DOWNLOAD}</ctrl>\n"
           "<ctrl id=\"resume\" color=\"#FFFFFF\">${S_BTN_RESUME}</ctrl>\n"
           "<ctrl id=\"pause\" color=\"#FFFFFF\">${S_BTN_PAUSE}</ctrl>\n"
           "<ctrl id=\"download_text\" color=\"#BDBDBD\"/>\n"
           "<ctrl id=\"download_select\" color=\"#E0E0E0\">${S_BTN_SELECT_FOLDER}</ctrl>\n"
           "<ctrl id=\"resumer_name\">Lanternfly Test Setup</ctrl>\n"
           "</window>\n</gameconfig>\n";
    return xml;
  }

  void StartProgram() {
    program_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kProgram, "--from-test"},
        std::map<std::string, std::string>{{"LANTERNFLY_CONFIG_URL", ConfigUrl()},
                                           {"LANTERNFLY_LANG_URL", server_.Url("/lang.xml")},
                                           {"LANTERNFLY_FOLDER_ANSWER", folder_},
                                           {"LANTERNFLY_MESSAGE_TRACE", tracePath_},
                                           {"LANTERNFLY_MESSAGE_ANSWER", "ok"}});
    ASSERT_TRUE(program_->Started()) << kProgram;
  }

  std::string ConfigUrl() const { return server_.Url("/game.xml"); }
  std::string Messages() const { return ReadFileText(tracePath_); }
  // The server's port makes the location, and with it the working folder, this test's own.
  std::string WorkDir() const {
    const wxString key = BaseInfo::ComputeInstanceKey(wxString::FromUTF8(ConfigUrl().c_str()));
    return CommonAppData() + "\\QUORVA\\lanternfly_under_test\\" + std::string(key.utf8_str());
  }
  std::string TodaysLog() const {
    return WorkDir() + "\\" + std::string(wxDateTime::Now().Format("%Y-%m-%d").utf8_str()) + ".log";
  }
  size_t Requests(const std::string& method, const std::string& path) const {
    size_t count = 0;
    for (const HttpRequest& request : server_.Requests())
      if (request.method == method && request.Path() == path) ++count;
    return count;
  }

  TempDir sandbox_;
  std::string folder_;
  HttpTestServer server_;
  std::vector<std::pair<std::string, std::string>> files_;
  std::string tracePath_;
  std::unique_ptr<ChildProcess> program_;
};

TEST_F(WindowsEndToEndTest, DownloadExtractsTheGameRefusesTheUnsignedInstallerAndEndsWithZero) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  HWND window = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        window = FindVisibleWindow(static_cast<DWORD>(program_->Pid()), kTitle);
        return window != nullptr || !program_->Running();
      },
      60s));
  ASSERT_NE(window, nullptr) << "the window did not appear (the manifest asks for administrator "
                                "rights, which must not stop it here)\n"
                             << Messages() << ReadFileText(TodaysLog());
  Click(window, kFolderButton);
  ASSERT_TRUE(WaitFor([&] { return ShowsFolder(window, folder_); }, 30s))
      << "the folder field does not show the folder";
  Click(window, kDownloadButton);
  EXPECT_EQ(program_->Wait(180s), 0) << Messages() << ReadFileText(TodaysLog());
  EXPECT_FALSE(IsWindow(window)) << "the window closed with the process";

  for (const std::string& path : kGameTree) {
    EXPECT_TRUE(ReadFileText(folder_ + "\\" + NativePath(path)) ==
                ReadFileText(kGameDir + "/tree/" + path))
        << path;
  }
  for (const char* volume : {"Data.zip.001", "Data.zip.002", "Data.zip.003"})
    EXPECT_FALSE(fs::exists(folder_ + "\\" + volume)) << volume;
  EXPECT_TRUE(ReadFileText(folder_ + "\\Setup.exe") == ReadFileText(kInstaller));
  EXPECT_FALSE(fs::exists(folder_ + "\\Setup.exe.marker")) << "the installer ran";
  const std::string log = ReadFileText(TodaysLog());
  EXPECT_NE(
      log.find(std::string(action_messages::kNotVerified) + folder_ + "\\Setup.exe (no signature"),
      std::string::npos)
      << log;
  EXPECT_EQ(Messages(), "") << "a download without trouble asks nothing";
  EXPECT_FALSE(fs::exists(WorkDir() + "\\resumer.xml"));

  for (const auto& [name, bytes] : files_) {
    EXPECT_EQ(Requests("HEAD", "/files/" + name), 1u) << name;
    EXPECT_EQ(Requests("GET", "/files/" + name), 1u) << name;
  }
  EXPECT_GE(Requests("POST", "/seed/getseedkey"), 1u) << "the statistics client was asked";
}

}  // namespace
