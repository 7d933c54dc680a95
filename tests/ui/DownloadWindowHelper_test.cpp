// The skin layout builder: the formatters, the control lookup, and whole download windows built
// from a full skin and from one without controls, checked for what exists, where, and what the
// screen shows.
#include "ui/DownloadWindowHelper.h"

#include <climits>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/textctrl.h>

#include "ScreenSupport.h"
#include "TempDir.h"
#include "config/MultiLang.h"
#include "ui/BuiltinPictures.h"
#include "ui/ColorGage.h"
#include "ui/ImageButton.h"
#include "ui/ImageLabel.h"
#include "ui/RegularWindow.h"

using test_support::TempDir;

namespace {

// The expectations trace the formatting. Sizes below 1024 stay in bytes (1023 gives "1023 B"),
// 1536 gives "1.5 KB" and 524288 gives "512.0 KB". A downloaded 0 shows the digit only when the
// flag is true, and with a total of 0 the downloaded count prints as a plain number. Times are in
// milliseconds: 3725000 is 1 h 2 min 5 s, "01:02:05"; 2147483647 ms is 596 h 31 min 23 s, and 2^40
// gives the same text. Unknown %Q and a trailing % stay as they are.
TEST(DownloadWindowFormatTest, TemplatesAreFilledAsTheWindowShowsThem) {
  const uint64_t MB = 1048576;
  // clang-format off
  const struct {
    const char* name;
    wxString actual;
    const char* expected;
  } cases[] = {
      {"fresh download", DownloadWindowHelper::FormatProgress("#{downloaded} / #{total}", MB, 0, true), "0 / 1.0 MB"},
      {"half done", DownloadWindowHelper::FormatProgress("#{downloaded} / #{total}", MB, 524288, false), "512.0 KB / 1.0 MB"},
      {"downloaded 0 without the flag", DownloadWindowHelper::FormatProgress("#{downloaded} / #{total}", MB, 0, false), "Not available / 1.0 MB"},
      {"plain number", DownloadWindowHelper::FormatProgress("#{downloaded}", 0, 123456789, true), "123456789"},
      {"unknown total", DownloadWindowHelper::FormatProgress("#{total}", 0, 0, true), "Not available"},
      {"bytes", DownloadWindowHelper::FormatProgress("#{total}", 1023, 0, true), "1023 B"},
      {"total twice", DownloadWindowHelper::FormatProgress("#{total}|#{total}", 1536, 0, true), "1.5 KB|1.5 KB"},
      {"no placeholder", DownloadWindowHelper::FormatProgress("Downloading", MB, 7, false), "Downloading"},
      {"no speed", DownloadWindowHelper::FormatSpeed("#{speed}/s", 0), "Not available/s"},
      {"speed", DownloadWindowHelper::FormatSpeed("#{speed}/s", 1536), "1.5 KB/s"},
      {"speed twice", DownloadWindowHelper::FormatSpeed("#{speed} #{speed}", 1048576), "1.0 MB 1.0 MB"},
      {"speed without placeholder", DownloadWindowHelper::FormatSpeed("fast", 1536), "fast"},
      {"time", DownloadWindowHelper::FormatRemainingTime("%H:%M:%S", 3725000), "01:02:05"},
      {"time clamped", DownloadWindowHelper::FormatRemainingTime("%H:%M:%S", uint64_t(1) << 40), "596:31:23"},
      {"time at the limit", DownloadWindowHelper::FormatRemainingTime("%H:%M:%S", 2147483647), "596:31:23"},
      {"time twice", DownloadWindowHelper::FormatRemainingTime("%M %M", 120000), "02 02"},
      {"time without placeholder", DownloadWindowHelper::FormatRemainingTime("soon", 5000), "soon"},
      {"stray percent signs", DownloadWindowHelper::FormatRemainingTime("%Q %S%", 5000), "%Q 05%"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Expected texts go through FromUTF8 so both sides compare as wxString.
    EXPECT_EQ(c.actual, wxString::FromUTF8(c.expected)) << c.name;
  }
}

// Surrounding spaces, tabs and newlines are trimmed first. Only the lower-case http, https and ftp
// schemes count; text wrapped in markup, an empty text and a file address do not.
TEST(DownloadWindowFormatTest, WebAddressesAreTrimmedAndCaseSensitive) {
  const struct {
    const char* text;
    bool web;
  } cases[] = {
      {"http://example.test/", true},
      {"https://example.test/", true},
      {"ftp://example.test/", true},
      {"  \t\nhttps://example.test/ ", true},
      {"HTTP://example.test/", false},
      {"<p>http://example.test/</p>", false},
      {"", false},
      {"file:///tmp/page.html", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DownloadWindowHelper::IsWebAddress(c.text), c.web) << c.text;
  }
}

// Builds a skin entry with one font, one colour, its text and an optional link.
ControlEntry Entry(const wxString& id, const wxString& text, const wxString& colour = "#E0E0E0",
                   const wxString& href = "") {
  ControlEntry entry;
  entry.id = id;
  entry.fonts = {"DejaVu Sans 8"};
  entry.colours = {colour};
  entry.text = text;
  entry.href = href;
  return entry;
}

// FindCtrl gives null before a skin is set, matches ids without regard to case and returns the
// first match, so the second "download_file" entry is never found.
TEST(DownloadWindowHelperTest, FindsTheFirstEntryIgnoringCase) {
  Window skin;
  skin.ctrls = {Entry("Download_FILE", "first"), Entry("download_file", "second"),
                Entry("pause", "p")};
  DownloadWindowHelper helper;
  EXPECT_EQ(helper.FindCtrl("download_file"), nullptr);  // no skin yet
  helper.SetSkin(&skin);
  ASSERT_NE(helper.FindCtrl("download_file"), nullptr);
  EXPECT_EQ(helper.FindCtrl("download_file")->text, "first");
  EXPECT_EQ(helper.FindCtrl("PAUSE")->text, "p");
  EXPECT_EQ(helper.FindCtrl("resume"), nullptr);
}

// Builds whole windows as the controller does, with a hidden owner frame that receives the
// button events.
class DownloadWindowTest : public testing::Test {
 protected:
  // The texts give the skin's ${...} keys their values. The hidden owner frame receives the button
  // events, and the five handlers, in the order close, download, resume, pause, folder, each count
  // calls under their own name. The skin colour #252525 reappears as the folder field's
  // background.
  void SetUp() override {
    const std::string lang =
        "<texts><lang code=\"en\">"
        "<msg id=\"S_TITLE\">Lanternfly Test</msg>"
        "<msg id=\"S_FILE\">Client files</msg>"
        "<msg id=\"S_RATE\">#{speed}/s</msg>"
        "<msg id=\"S_GO\">Download</msg>"
        "<msg id=\"S_PATH\">forum</msg>"
        "</lang></texts>";
    texts_.LoadFromBytes(ByteBuffer(lang.begin(), lang.end()), "en");
    owner_ = new wxFrame(nullptr, wxID_ANY, "");
    helper_.SetOwner(owner_);
    helper_.SetMultiLang(&texts_);
    helper_.SetSkin(&skin_);
    helper_.SetHandlers({[this] { ++calls_["close"]; }, [this] { ++calls_["download"]; },
                         [this] { ++calls_["resume"]; }, [this] { ++calls_["pause"]; },
                         [this] { ++calls_["folder"]; }});
    skin_.title = "Lanternfly Test";
    skin_.colours = {"#252525"};
  }

  // The built frame goes before its owner; the idle pass then deletes both, since Destroy only
  // schedules deletion.
  void TearDown() override {
    if (c_.frame != nullptr) c_.frame->Destroy();
    owner_->Destroy();
    wxTheApp->ProcessIdle();
    PumpEvents();
  }

  void UseFullSkin() {
    skin_.ctrls = {
        Entry("download_file", "${S_FILE}"),
        Entry("download_rate", "${S_RATE}"),
        Entry("remaining_time", "%H:%M:%S"),
        Entry("progress_text", "#{downloaded} / #{total}", "#FFFFFF"),
        Entry("download", "${S_GO}", "#FFFFFF"),
        Entry("resume", "Resume", "#FFFFFF"),
        Entry("pause", "Pause", "#FFFFFF"),
        Entry("download_text", "", "#BDBDBD"),
        Entry("download_select", "Change folder"),
        Entry("forum_link", "Forum", "#9E9E9E", "http://127.0.0.1:9/${S_PATH}/"),
        Entry("register_link", "Register", "#9E9E9E", "http://127.0.0.1:9/register/"),
        Entry("resumer_name", "Lanternfly Test Setup"),
    };
  }

  void Build(uint64_t total, uint64_t downloaded) {
    BuildDownloadWindow(helper_, c_, total, downloaded, "/tmp/lanternfly downloads");
  }

  // Shows the frame where no other window of these tests is, and waits until it is painted.
  void ShowFrame() {
    c_.frame->Move(40, 40);
    c_.frame->Show();
    const wxImage background = LoadBuiltinPicture(BuiltinPicture::Background);
    // The screen pixel at (300, 200) is compared with the background picture's own pixel there,
    // which can only match once the frame has been drawn.
    const wxPoint probe(300, 200);
    ASSERT_TRUE(WaitForScreenPixel(
        dir_, c_.frame, probe,
        wxColour(background.GetRed(probe.x, probe.y), background.GetGreen(probe.x, probe.y),
                 background.GetBlue(probe.x, probe.y))));
  }

  // Sends only a left-button release, which is enough for the buttons to report a click to their
  // handler.
  void Click(wxWindow* button) {
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(up);
    PumpEvents();
  }

  TempDir dir_;
  MultiLang texts_;
  Window skin_;
  wxFrame* owner_ = nullptr;
  DownloadWindowHelper helper_;
  DownloadWindowControls c_;
  std::map<std::string, int> calls_;
};

TEST_F(DownloadWindowTest, FullSkinPlacesEveryControl) {
  UseFullSkin();
  Build(1048576, 524288);
  ASSERT_NE(c_.frame, nullptr);
  EXPECT_EQ(c_.frame->GetSize(), wxSize(620, 500));
  EXPECT_EQ(c_.frame->GetTitle(), "Lanternfly Test");
  EXPECT_EQ(c_.webPanel, nullptr);  // the skin has no "webview" entry

  const struct {
    const char* name;
    wxWindow* control;
    wxPoint pos;
    wxSize size;  // at least; labels grow to their text
    bool shown;
  } layout[] = {
      {"logo", c_.logo, {0, 0}, {101, 30}, true},
      {"minimize", c_.minimizeButton, {550, 0}, {35, 35}, true},
      {"close", c_.closeButton, {585, 0}, {35, 35}, true},
      {"file", c_.fileLabel, {20, 370}, {180, 14}, true},
      {"rate", c_.rateLabel, {290, 376}, {110, 15}, true},
      {"time", c_.remainingTimeLabel, {408, 376}, {45, 15}, true},
      {"gauge", c_.progressGauge, {20, 398}, {444, 20}, true},
      {"download", c_.downloadButton, {467, 375}, {135, 47}, true},
      {"resume", c_.resumeButton, {467, 375}, {135, 47}, true},
      {"pause", c_.pauseButton, {467, 375}, {135, 47}, false},
      {"folder field", c_.folderField, {20, 430}, {444, 22}, true},
      {"folder button", c_.folderButton, {470, 430}, {100, 13}, true},
      {"forum", c_.forumLink, {22, 475}, {100, 15}, true},
      {"register", c_.registerLink, {130, 475}, {80, 15}, true},
  };
  // Each control sits directly on the frame at its exact position and is at least its listed size;
  // among them, only the pause button starts hidden.
  for (const auto& l : layout) {
    SCOPED_TRACE(l.name);
    ASSERT_NE(l.control, nullptr);
    EXPECT_EQ(l.control->GetParent(), c_.frame);
    EXPECT_EQ(l.control->GetPosition(), l.pos);
    EXPECT_GE(l.control->GetSize().x, l.size.x);
    EXPECT_GE(l.control->GetSize().y, l.size.y);
    EXPECT_EQ(l.control->IsShown(), l.shown);
  }
  // Pictures define the sizes of the logo and the picture buttons exactly.
  EXPECT_EQ(c_.logo->GetSize(), wxSize(101, 30));
  EXPECT_EQ(c_.closeButton->GetSize(), wxSize(35, 35));
  EXPECT_EQ(c_.downloadButton->GetSize(), wxSize(135, 47));

  // Texts: expanded entry texts, initial label texts and the templates handed back.
  EXPECT_EQ(c_.fileLabel->GetLabel(), "Client files");
  // The rate and time labels start with fixed texts rather than the skin's templates, which are
  // handed back separately.
  EXPECT_EQ(c_.rateLabel->GetLabel(), "0KBps");
  EXPECT_EQ(c_.remainingTimeLabel->GetLabel(), "00:00:00");
  EXPECT_EQ(c_.speedTemplate, "#{speed}/s");
  EXPECT_EQ(c_.timeTemplate, "%H:%M:%S");
  EXPECT_EQ(c_.progressTemplate, "#{downloaded} / #{total}");
  // 524288 of 1048576 bytes is half, so the gauge stands at 50.0 and its caption is the filled
  // progress template.
  EXPECT_EQ(c_.progressGauge->GetCaption(), "512.0 KB / 1.0 MB");
  EXPECT_EQ(c_.progressGauge->GetValue(), 50.0);
  EXPECT_EQ(c_.downloadButton->GetButtonLabel(), "Download");
  EXPECT_EQ(c_.folderButton->GetButtonLabel(), "Change folder");
  EXPECT_EQ(c_.folderField->GetValue(), "/tmp/lanternfly downloads");
  EXPECT_FALSE(c_.folderField->IsEditable());
  EXPECT_EQ(c_.folderField->GetName(), "text");
  EXPECT_EQ(c_.folderField->GetBackgroundColour(), wxColour("#252525"));
  EXPECT_EQ(c_.forumLink->GetURL(), "http://127.0.0.1:9/forum/");
  EXPECT_EQ(c_.forumLink->GetLabel(), "Forum");
  EXPECT_EQ(c_.forumLink->GetName(), "forum_link");
  EXPECT_EQ(c_.forumLink->GetNormalColour(), wxColour("#9E9E9E"));
  // The skin gives no hover colour, so this is the builder's own, the same red as the gauge fill.
  EXPECT_EQ(c_.forumLink->GetHoverColour(), wxColour("#F62E2E"));
  EXPECT_EQ(c_.registerLink->GetName(), "register_link");

  // Every control has its own id.
  std::set<int> ids;
  // Fourteen controls plus the frame must give fifteen distinct ids.
  for (const auto& l : layout) ids.insert(l.control->GetId());
  ids.insert(c_.frame->GetId());
  EXPECT_EQ(ids.size(), std::size(layout) + 1);
}

TEST_F(DownloadWindowTest, FreshDownloadShowsTheDigitZeroAndAnEmptyBar) {
  UseFullSkin();
  Build(1048576, 0);
  // Even with nothing downloaded, the built window shows the digit "0" rather than "Not
  // available".
  EXPECT_EQ(c_.progressGauge->GetCaption(), "0 / 1.0 MB");
  EXPECT_EQ(c_.progressGauge->GetValue(), 0.0);
}

TEST_F(DownloadWindowTest, GaugeStandsPastTheEndForMoreThanTheTotal) {
  UseFullSkin();
  const struct {
    uint64_t total, downloaded;
    double value;
  } cases[] = {{3, 2, 66.0}, {1000, 3000, 300.0}, {1, UINT64_MAX, double(INT_MAX)}, {0, 5, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.downloaded));
    // Each case starts from a destroyed frame and empty controls, so Build never meets the
    // controls of the previous case.
    if (c_.frame != nullptr) c_.frame->Destroy();
    c_ = DownloadWindowControls();
    Build(c.total, c.downloaded);
    EXPECT_EQ(c_.progressGauge->GetValue(), c.value);
  }
}

// Without a built frame, the create calls have nothing to place controls on and leave their
// outputs null.
TEST_F(DownloadWindowTest, ControlsWaitForTheFrame) {
  UseFullSkin();
  ImageLabel* label = nullptr;
  ImageButton* button = nullptr;
  helper_.CreateFileLabel(wxPoint(20, 370), wxSize(180, 14), &label);
  helper_.CreateCloseButton(wxPoint(585, 0), &button);
  EXPECT_EQ(label, nullptr);
  EXPECT_EQ(button, nullptr);
}

TEST_F(DownloadWindowTest, ButtonsReachTheirHandlersThroughTheOwner) {
  UseFullSkin();
  Build(1048576, 0);
  const struct {
    const char* handler;
    ImageButton* button;
  } buttons[] = {
      {"close", c_.closeButton}, {"download", c_.downloadButton}, {"resume", c_.resumeButton},
      {"pause", c_.pauseButton}, {"folder", c_.folderButton},
  };
  // Each button's click reaches its own handler exactly once; the map size check after the loop
  // shows no other handler ran.
  for (const auto& b : buttons) {
    Click(b.button);
    EXPECT_EQ(calls_[b.handler], 1) << b.handler;
  }
  EXPECT_EQ(calls_.size(), std::size(buttons));

  // A disabled folder button, as in resume mode, reaches nobody.
  c_.folderButton->SetTextColour(wxColour("#4A4A4A"));
  // Disabled as in resume mode, the folder button ignores the further click, and its count stays
  // at 1.
  c_.folderButton->SetDisabled(true);
  Click(c_.folderButton);
  EXPECT_EQ(calls_["folder"], 1);
}

TEST_F(DownloadWindowTest, SkinWithoutControlsGivesOnlyTheFrameLogoAndTitleButtons) {
  Build(1048576, 0);
  ASSERT_NE(c_.frame, nullptr);
  EXPECT_NE(c_.logo, nullptr);
  EXPECT_NE(c_.minimizeButton, nullptr);
  EXPECT_NE(c_.closeButton, nullptr);
  const void* absent[] = {c_.webPanel,           c_.fileLabel,     c_.rateLabel,
                          c_.remainingTimeLabel, c_.progressGauge, c_.downloadButton,
                          c_.resumeButton,       c_.pauseButton,   c_.folderField,
                          c_.folderButton,       c_.forumLink,     c_.registerLink};
  for (const void* control : absent) EXPECT_EQ(control, nullptr);
  // Only the logo and the two title buttons are children, and the templates stay empty because no
  // entry supplies them.
  EXPECT_EQ(c_.frame->GetChildren().GetCount(), 3u);
  EXPECT_TRUE(c_.speedTemplate.empty());

  // Where the download button would be, the screen shows the background picture.
  ShowFrame();
  const wxImage background = LoadBuiltinPicture(BuiltinPicture::Background);
  // The middle of where the download button would be: 67 and 20 pixels into its 135x47 area.
  const wxPoint inButton(467 + 67, 375 + 20);
  EXPECT_TRUE(ColourIs(ScreenPixel(TakeScreenshot(dir_), c_.frame, inButton),
                       PixelOf(background, inButton)));
}

TEST_F(DownloadWindowTest, ResumeModeShowsOnlyTheResumeButton) {
  UseFullSkin();
  for (bool resume : {false, true}) {
    SCOPED_TRACE(resume ? "resume mode" : "new download");
    if (c_.frame != nullptr) c_.frame->Destroy();
    c_ = DownloadWindowControls();
    Build(1048576, resume ? 524288 : 0);
    // What the controller does after building.
    (resume ? c_.downloadButton : c_.resumeButton)->Hide();
    // Exactly one of the three buttons must be visible. The pause button stays hidden from the
    // build, and the one left stands at the shared spot 467,375.
    ImageButton* visible = nullptr;
    int shown = 0;
    for (ImageButton* b : {c_.downloadButton, c_.resumeButton, c_.pauseButton}) {
      if (b->IsShown()) {
        ++shown;
        visible = b;
      }
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(visible, resume ? c_.resumeButton : c_.downloadButton);
    EXPECT_EQ(visible->GetPosition(), wxPoint(467, 375));
  }
}

TEST_F(DownloadWindowTest, ScreenShowsBackgroundLogoButtonPictureAndGaugeFill) {
  UseFullSkin();
  Build(1048576, 524288);
  ShowFrame();
  const wxImage screen = TakeScreenshot(dir_);
  const wxImage background = LoadBuiltinPicture(BuiltinPicture::Background);
  const wxImage logo = LoadBuiltinPicture(BuiltinPicture::Logo);
  const wxImage start = LoadBuiltinPicture(BuiltinPicture::StartNormal);
  const wxImage close = LoadBuiltinPicture(BuiltinPicture::CloseNormal);

  // Each point is compared with the same point of the picture drawn there, with button and logo
  // points offset into their pictures. The gauge is 444 wide and half full, so points at 5 and 200
  // lie in the fill and the point at 400 in the empty part.
  const struct {
    const char* what;
    wxPoint at;  // in the frame
    wxColour expected;
  } points[] = {
      {"background", {300, 200}, PixelOf(background, {300, 200})},
      {"background below the links", {600, 490}, PixelOf(background, {600, 490})},
      {"logo", {12, 15}, PixelOf(logo, {12, 15})},
      {"close button", {585 + 17, 17}, PixelOf(close, {17, 17})},
      {"download button face", {467 + 20, 375 + 20}, PixelOf(start, {20, 20})},
      {"gauge fill", {20 + 5, 398 + 16}, wxColour("#F62E2E")},
      {"gauge fill beyond the caption", {20 + 200, 398 + 10}, wxColour("#F62E2E")},
      {"gauge background", {20 + 400, 398 + 10}, wxColour("#424242")},
      {"folder field", {20 + 440, 430 + 11}, wxColour("#252525")},
  };
  for (const auto& p : points) {
    EXPECT_TRUE(ColourIs(ScreenPixel(screen, c_.frame, p.at), p.expected)) << p.what;
  }
  // On any failure, the screenshot is saved in the build folder for inspection.
  if (HasFailure()) {
    screen.SaveFile(LF_BINARY_DIR "/ui-window-screenshot.png", wxBITMAP_TYPE_PNG);
  }
}

TEST_F(DownloadWindowTest, HoveringOverAndOverLeavesTheButtonAsItWas) {
  UseFullSkin();
  Build(1048576, 0);
  c_.resumeButton->Hide();
  ShowFrame();
  const wxPoint shadow(467 + 67, 375 + 45);  // in the soft shadow of the picture
  // Taken before hovering, so the comparison sees only what the twelve enter and leave rounds
  // change.
  const wxColour before = ScreenPixel(TakeScreenshot(dir_), c_.frame, shadow);
  // The enter and leave pairs go straight to the button's event handler, without moving the real
  // mouse.
  for (int i = 0; i < 12; ++i) {
    for (wxEventType type : {wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW}) {
      wxMouseEvent event(type);
      c_.downloadButton->GetEventHandler()->ProcessEvent(event);
    }
  }
  PumpEvents();
  EXPECT_TRUE(ColourIs(ScreenPixel(TakeScreenshot(dir_), c_.frame, shadow), before));
}

}  // namespace
