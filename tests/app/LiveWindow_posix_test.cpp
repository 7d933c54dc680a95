// The window as the screen shows it: the progress display moves under a real Wayland
// compositor, the program paints nothing outside its window on X11 (also at twice the scale),
// and a download can be stopped and kept with the keyboard alone.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "EndToEndFixture.h"
#include "ui/ScreenSupport.h"

using test_support::ChildProcess;
using test_support::ReadFileText;
using test_support::TempDir;
using test_support::WaitFor;

namespace {

using namespace e2e;

// The window's fixed layout, in window pixels at scale 1.
const wxRect kGauge(20, 398, 444, 20);
const wxRect kFileLabel(20, 370, 180, 14);
const wxRect kRateLabel(290, 376, 110, 15);
const wxRect kLogo(0, 0, 101, 30);
const wxColour kGaugeBackground("#424242");

wxImage Screenshot(const TempDir& dir) { return TakeScreenshot(dir); }

// How many pixels differ between the two pictures inside `area` (or, with `outside`, outside
// it); -1 when a picture is missing. Reads the bytes directly: a screen has a million pixels.
int ChangedPixels(const wxImage& before, const wxImage& after, const wxRect& area, bool outside) {
  if (!before.IsOk() || !after.IsOk() || before.GetSize() != after.GetSize()) return -1;
  const unsigned char* a = before.GetData();
  const unsigned char* b = after.GetData();
  int changed = 0;
  for (int y = 0; y < before.GetHeight(); ++y) {
    for (int x = 0; x < before.GetWidth(); ++x) {
      if (area.Contains(x, y) == outside) continue;
      const size_t at = (static_cast<size_t>(y) * before.GetWidth() + x) * 3;
      if (a[at] != b[at] || a[at + 1] != b[at + 1] || a[at + 2] != b[at + 2]) ++changed;
    }
  }
  return changed;
}

int ChangedIn(const wxImage& before, const wxImage& after, const wxRect& area) {
  return ChangedPixels(before, after, area, false);
}

int ChangedOutside(const wxImage& before, const wxImage& after, const wxRect& inside) {
  return ChangedPixels(before, after, inside, true);
}

class LiveWindowTest : public EndToEndTest {
 protected:
  // A skin with everything the demo's has: a web panel, the two links and a file label that
  // shows a text before the download starts.
  void AddWebPanelAndLinks() const {
    const std::string path = kStartupDir + "/game.xml";
    std::string xml = ReadFileText(path);
    const std::string label = "<ctrl id=\"download_file\" color=\"#E0E0E0\"/>";
    xml.replace(xml.find(label), label.size(),
                "<ctrl id=\"download_file\" color=\"#E0E0E0\">Ready to download</ctrl>");
    const std::string extra =
        "<ctrl id=\"webview\">&lt;html&gt;&lt;body style=\"background:#1c1c1c;color:#eee\"&gt;"
        "&lt;h1&gt;Lanternfly&lt;/h1&gt;&lt;/body&gt;&lt;/html&gt;</ctrl>\n"
        "<ctrl id=\"forum_link\" color=\"#BDBDBD\" "
        "href=\"http://127.0.0.1:9/forum\">Community</ctrl>\n"
        "<ctrl id=\"register_link\" color=\"#BDBDBD\" href=\"http://127.0.0.1:9/register\">Sign "
        "up</ctrl>\n";
    xml.insert(xml.find("</window>"), extra);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << xml;
  }

  // The window's place on the screen, as X knows it.
  wxRect WindowRect() const {
    const std::string shell = Shell("xdotool getwindowgeometry --shell " + window_);
    auto value = [&](const std::string& name) {
      const size_t at = shell.find(name + "=");
      return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + name.size() + 1);
    };
    return wxRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
  }

  void Key(const std::string& keys) const {
    Shell("xdotool windowfocus --sync " + window_ + " key --delay 50 " + keys);
  }
};

TEST_F(LiveWindowTest, StopAndKeepWithTheKeyboardAlone) {
  Serve("Data.zip.002", Speed::Slow);
  StartProgram("yes");
  Key("Tab Return");
  const std::string partial = Downloads() + "/Data.zip.002";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(partial) && fs::file_size(partial) > 8192; }, 60s))
      << Messages();
  Key("Escape");
  EXPECT_EQ(WaitForExit(), 0);

  EXPECT_NE(Messages().find("Stop\t"), std::string::npos) << Messages();
  EXPECT_NE(Messages().find("Shortcut Created\t"), std::string::npos) << Messages();
  EXPECT_TRUE(fs::exists(sandbox_.File("home/Desktop/Lanternfly Test Setup.desktop")));
  EXPECT_NE(ReadFileText(ResumeRecord()).find("Data.zip.002"), std::string::npos);
}

class OutsideTheWindowTest : public LiveWindowTest, public testing::WithParamInterface<int> {};

TEST_P(OutsideTheWindowTest, TheScreenOutsideTheWindowIsLeftAsItWas) {
  const int scale = GetParam();
  AddWebPanelAndLinks();
  Serve("Data.zip.002", Speed::Slow);
  launcher_ = {"/usr/bin/env", "GDK_SCALE=" + std::to_string(scale)};
  const wxImage before = Screenshot(sandbox_);
  ASSERT_TRUE(before.IsOk());

  StartProgram("no");
  const wxRect window = WindowRect();
  ASSERT_EQ(window.GetSize(), wxSize(620 * scale, 500 * scale));
  // Shown with its first texts, then while the labels and the gauge change.
  ASSERT_TRUE(WaitFor(
      [&] {
        return SameColour(
            PixelOf(Screenshot(sandbox_), window.GetPosition() + wxPoint(300, 408) * scale),
            kGaugeBackground, 8);
      },
      30s));
  EXPECT_EQ(ChangedOutside(before, Screenshot(sandbox_), window), 0);
  Click(kBigButtonX * scale, kBigButtonY * scale);
  const std::string partial = Downloads() + "/Data.zip.002";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(partial) && fs::file_size(partial) > 8192; }, 60s));
  EXPECT_EQ(ChangedOutside(before, Screenshot(sandbox_), window), 0);

  // Done with the screen: a download still running is discarded (a slow build may have
  // finished it already).
  Click(kCloseX * scale, kCloseY * scale);
  EXPECT_EQ(WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, OutsideTheWindowTest, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& paramInfo) {
                           return "Scale" + std::to_string(paramInfo.param);
                         });

// The program as a Wayland client of weston, which runs nested in the test's X display: the
// program's windows are no X windows, so the test looks at weston's output on the X screen and
// clicks there, and answers message boxes through the program's answer variable.
class WaylandTest : public LiveWindowTest {
 protected:
  void SetUp() override {
    LiveWindowTest::SetUp();
    runtime_ = sandbox_.File("runtime");
    fs::create_directories(runtime_);
    chmod(runtime_.c_str(), 0700);
    socket_ = "lf-wayland-" + std::to_string(getpid());
    compositor_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/weston", "--backend=x11-backend.so", "--use-pixman",
                                 "--shell=kiosk-shell.so", "--socket=" + socket_, "--width=620",
                                 "--height=500", "--idle-time=0",
                                 "--log=" + sandbox_.File("weston.log")},
        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime_}});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(runtime_ + "/" + socket_); }, 20s))
        << ReadFileText(sandbox_.File("weston.log"));
    output_ = FindOutput();
  }

  void TearDown() override {
    program_.reset();
    compositor_.reset();
    LiveWindowTest::TearDown();
  }

  // Weston's output window on the X screen.
  wxRect FindOutput() const {
    wxRect found;
    WaitFor(
        [&] {
          const std::string ids =
              Shell("xdotool search --onlyvisible --classname weston 2>/dev/null");
          std::istringstream lines(ids);
          std::string id;
          while (std::getline(lines, id)) {
            const std::string shell = Shell("xdotool getwindowgeometry --shell " + id);
            auto value = [&](const std::string& name) {
              const size_t at = shell.find(name + "=");
              return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + name.size() + 1);
            };
            if (value("WIDTH") == 620 && value("HEIGHT") == 500) {
              found = wxRect(value("X"), value("Y"), 620, 500);
              return true;
            }
          }
          return false;
        },
        20s);
    return found;
  }

  void StartWaylandProgram(const std::string& answer) {
    std::map<std::string, std::string> env = {{"LANTERNFLY_MESSAGE_TRACE", tracePath_},
                                              {"LANTERNFLY_MESSAGE_ANSWER", answer},
                                              {"GSETTINGS_BACKEND", "keyfile"},
                                              {"LANG", "C"},
                                              {"LC_ALL", ""},
                                              {"GDK_BACKEND", "wayland"},
                                              {"WAYLAND_DISPLAY", socket_},
                                              {"XDG_RUNTIME_DIR", runtime_},
                                              {"DISPLAY", ""}};
    program_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{kProgram, "--from-test"}, env);
  }

  wxRect OnScreen(const wxRect& inWindow) const {
    return wxRect(output_.GetPosition() + inWindow.GetPosition(), inWindow.GetSize());
  }

  void ClickAt(int x, int y) const {
    Shell("xdotool mousemove --sync " + std::to_string(output_.x + x) + " " +
          std::to_string(output_.y + y) + " click 1");
  }

  std::string runtime_;
  std::string socket_;
  std::unique_ptr<ChildProcess> compositor_;
  wxRect output_;
};

TEST_F(WaylandTest, TheProgressDisplayMovesAndTheDownloadEndsWithTheInstaller) {
  ASSERT_FALSE(output_.IsEmpty()) << "weston's output window was not found";
  for (const char* name : {"Data.zip.001", "Data.zip.002", "Data.zip.003"})
    Serve(name, Speed::Slow);
  StartWaylandProgram("ok");
  ASSERT_TRUE(WaitFor(
      [&] {
        return SameColour(
                   PixelOf(Screenshot(sandbox_), OnScreen(kGauge).GetPosition() + wxPoint(300, 10)),
                   kGaugeBackground, 8) ||
               !program_->Running();
      },
      60s));
  ASSERT_TRUE(program_->Running()) << Messages();
  const wxImage idle = Screenshot(sandbox_);

  ClickAt(kBigButtonX, kBigButtonY);
  // While the files arrive, the gauge, the file name and the speed change on screen (on a
  // screen that still shows the window: its logo is where it was).
  bool gauge = false, file = false, rate = false;
  WaitFor(
      [&] {
        const wxImage now = Screenshot(sandbox_);
        if (ChangedIn(idle, now, OnScreen(kLogo)) != 0) return !program_->Running();
        gauge = gauge || ChangedIn(idle, now, OnScreen(kGauge)) > 0;
        file = file || ChangedIn(idle, now, OnScreen(kFileLabel)) > 0;
        rate = rate || ChangedIn(idle, now, OnScreen(kRateLabel)) > 0;
        return (gauge && file && rate) || !program_->Running();
      },
      60s, 50ms);
  EXPECT_TRUE(gauge);
  EXPECT_TRUE(file);
  EXPECT_TRUE(rate);

  EXPECT_EQ(WaitForExit(), 0) << Messages();
  EXPECT_EQ(Messages(), "");
  ExpectInstalled(Downloads());
}

}  // namespace
