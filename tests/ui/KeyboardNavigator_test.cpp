// The keyboard on the skinned window: Tab and Shift+Tab move a ring that the screen shows,
// hidden and disabled controls are passed over, Enter and Space click, Escape asks to close.
#include "ui/KeyboardNavigator.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/hyperlink.h>

#include "ScreenSupport.h"
#include "TempDir.h"
#include "ui/ImageButton.h"
#include "ui/RegularWindow.h"

using lf::KeyboardNavigator;
using test_support::TempDir;

namespace {

const wxColour kBackdrop(18, 52, 86);
const wxColour kFace(200, 40, 40);
// The link is registered with kAccent and the buttons with kRing, so the colour read back tells
// whose ring is painted.
const wxColour kRing(255, 255, 255);
const wxColour kAccent(246, 46, 46);

wxImage Solid(const wxColour& colour, int width, int height) {
  wxImage image(width, height);
  image.SetRGB(wxRect(0, 0, width, height), colour.Red(), colour.Green(), colour.Blue());
  return image;
}

// A shown frame with three picture buttons and a link, registered in the order button 0, button 1,
// a null entry, link, button 2. Button clicks are logged in clicks_ by id and link activations in
// links_ by URL.
class KeyboardTest : public testing::Test {
 protected:
  void SetUp() override {
    frame_ = new RegularWindow(nullptr, wxID_ANY, "keys", Solid(kBackdrop, 320, 200), wxNullIcon);
    frame_->Move(40, 40);
    frame_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { clicks_.push_back(event.GetId()); });
    for (int i = 0; i < 3; ++i) {
      buttons_.push_back(new ImageButton(frame_, wxWindow::NewControlId(), wxPoint(10 + 60 * i, 10),
                                         wxSize(50, 30), "", wxNullFont, wxNullColour,
                                         Solid(kFace, 50, 30), wxImage(), wxImage(), wxImage(),
                                         frame_, wxNullColour, wxSize(0, 0)));
    }
    link_ = new wxGenericHyperlinkCtrl(frame_, wxWindow::NewControlId(), "Community",
                                       "http://127.0.0.1:9/", wxPoint(20, 120), wxSize(100, 15));
    link_->Bind(wxEVT_HYPERLINK,
                [this](wxHyperlinkEvent& event) { links_.push_back(event.GetURL()); });
    // The close callback only counts Escape presses, so the frame stays open for the rest of the
    // test.
    keys_ = std::make_unique<KeyboardNavigator>(frame_, [this] { ++escapes_; });
    keys_->Add(buttons_[0], kRing);
    keys_->Add(buttons_[1], kRing);
    keys_->Add(static_cast<ImageButton*>(nullptr), kRing);  // a control the skin left out
    keys_->Add(link_, kAccent);
    keys_->Add(buttons_[2], kRing);
    frame_->Show();
    // Waits until the backdrop is on screen, so that later screenshots read painted pixels and not
    // an empty area.
    ASSERT_TRUE(WaitForScreenPixel(dir_, frame_, wxPoint(300, 190), kBackdrop));
  }

  void TearDown() override {
    // The navigator goes first, while the frame and the controls it was given still exist.
    keys_.reset();
    frame_->Destroy();
    // Destroy only schedules the deletion; the idle pass and the pump carry it out before the next
    // test starts.
    wxTheApp->ProcessIdle();
    PumpEvents();
  }

  void Press(int key, int modifiers = wxMOD_NONE) {
    // The key reaches the frame's own handler as a char hook, without real keyboard input; the
    // pump then lets any repaint run.
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = key;
    event.SetShiftDown(modifiers & wxMOD_SHIFT);
    event.SetControlDown(modifiers & wxMOD_CONTROL);
    event.SetEventObject(frame_);
    frame_->GetEventHandler()->ProcessEvent(event);
    PumpEvents();
  }

  // For a button, the ring is a kRing pixel at x 2 with the button's own face still at x 6. The
  // link's face is text, so its ring is looked for two pixels above and to the left of it in frame
  // coordinates: 18,118 for the link at 20,120.
  bool RingShownOn(wxWindow* window) {
    PumpEvents();
    const wxImage screen = TakeScreenshot(dir_);
    if (window == link_) {
      return SameColour(ScreenPixel(screen, frame_, link_->GetPosition() - wxPoint(2, 2)), kAccent);
    }
    return SameColour(ScreenPixel(screen, window, wxPoint(2, 10)), kRing) &&
           SameColour(ScreenPixel(screen, window, wxPoint(6, 10)), kFace);
  }

  TempDir dir_;
  RegularWindow* frame_ = nullptr;
  std::vector<ImageButton*> buttons_;
  wxGenericHyperlinkCtrl* link_ = nullptr;
  std::unique_ptr<KeyboardNavigator> keys_;
  std::vector<int> clicks_;
  std::vector<wxString> links_;
  int escapes_ = 0;
};

TEST_F(KeyboardTest, TabAndShiftTabMoveAVisibleRingAroundTheOrder) {
  // No control holds the ring before the first Tab.
  EXPECT_EQ(keys_->GetCurrent(), nullptr);
  // Each step is one Tab with its modifiers and the control that must then hold the ring. Going
  // forward skips the null entry and wraps from button 2 to button 0; Shift then goes back to
  // button 2 and on to the link.
  const struct {
    int modifiers;
    wxWindow* current;
  } steps[] = {
      {wxMOD_NONE, buttons_[0]},  {wxMOD_NONE, buttons_[1]}, {wxMOD_NONE, link_},
      {wxMOD_NONE, buttons_[2]},  {wxMOD_NONE, buttons_[0]},  // wraps around
      {wxMOD_SHIFT, buttons_[2]}, {wxMOD_SHIFT, link_},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    Press(WXK_TAB, steps[i].modifiers);
    EXPECT_EQ(keys_->GetCurrent(), steps[i].current);
    EXPECT_TRUE(RingShownOn(steps[i].current));
    // Exactly one ring shows: every other registered control must show none.
    for (wxWindow* other :
         {static_cast<wxWindow*>(buttons_[0]), static_cast<wxWindow*>(buttons_[1]),
          static_cast<wxWindow*>(link_), static_cast<wxWindow*>(buttons_[2])}) {
      if (other != steps[i].current) {
        EXPECT_FALSE(RingShownOn(other));
      }
    }
  }
  // Ctrl+Tab is not ours.
  Press(WXK_TAB, wxMOD_CONTROL);
  // The ring stays where the last Shift+Tab put it.
  EXPECT_EQ(keys_->GetCurrent(), link_);
}

TEST_F(KeyboardTest, HiddenAndDisabledControlsArePassedOverAndTheRingIsHandedOn) {
  // With button 1 hidden and button 2 disabled, only button 0 and the link are left in the order,
  // so the third Tab wraps back to button 0.
  buttons_[1]->Hide();
  buttons_[2]->SetDisabled(true);
  for (wxWindow* expected : {static_cast<wxWindow*>(buttons_[0]), static_cast<wxWindow*>(link_),
                             static_cast<wxWindow*>(buttons_[0])}) {
    Press(WXK_TAB);
    EXPECT_EQ(keys_->GetCurrent(), expected);
  }
  // One button takes the other's place, as pause takes download's: the ring goes with it.
  buttons_[0]->Hide();
  buttons_[1]->Show();
  // Button 0 holds the ring after the loop, so handing from it gives the ring to button 1, which
  // was passed over while it was hidden.
  keys_->Hand(buttons_[0], buttons_[1]);
  EXPECT_EQ(keys_->GetCurrent(), buttons_[1]);
  EXPECT_TRUE(RingShownOn(buttons_[1]));
  keys_->Hand(buttons_[0], buttons_[2]);  // not the holder: nothing moves
  EXPECT_EQ(keys_->GetCurrent(), buttons_[1]);
}

TEST_F(KeyboardTest, EnterAndSpaceClickAndEscapeAsksToClose) {
  Press(WXK_RETURN);
  EXPECT_TRUE(clicks_.empty()) << "no ring, nothing to click";
  // Tab to button 0 and Enter clicks it; Tab to button 1, then Space and the numpad Enter each
  // click it, three clicks in all.
  Press(WXK_TAB);
  Press(WXK_RETURN);
  Press(WXK_TAB);
  Press(WXK_SPACE);
  Press(WXK_NUMPAD_ENTER);
  EXPECT_EQ(clicks_,
            (std::vector<int>{buttons_[0]->GetId(), buttons_[1]->GetId(), buttons_[1]->GetId()}));
  // The next Tab skips the null entry and reaches the link; Enter sends its URL and marks it
  // visited.
  Press(WXK_TAB);
  Press(WXK_RETURN);
  EXPECT_EQ(links_, std::vector<wxString>{"http://127.0.0.1:9/"});
  EXPECT_TRUE(link_->GetVisited());

  // Handing the ring to a disabled button still moves it there, so the Enter that follows has a
  // holder but gives no click.
  buttons_[2]->SetDisabled(true);
  keys_->Hand(link_, buttons_[2]);
  Press(WXK_RETURN);
  EXPECT_EQ(clicks_.size(), 3u) << "a disabled button does not click";

  EXPECT_EQ(escapes_, 0);
  // Escape calls the callback passed at construction, once for each press.
  Press(WXK_ESCAPE);
  EXPECT_EQ(escapes_, 1);
}

}  // namespace
