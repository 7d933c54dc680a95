// The skinned controls on a real display: what they paint (read back from the screen), how
// they measure and grow, their button state machine and click events, and dragging.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/frame.h>

#include "ScreenSupport.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "ui/BuiltinPictures.h"
#include "ui/ColorGage.h"
#include "ui/ImageButton.h"
#include "ui/ImageLabel.h"
#include "ui/RegularWindow.h"

using test_support::TempDir;
using test_support::WaitFor;

namespace {

// The frame's background; seeing it at a corner point shows that the frame is on screen.
const wxColour kBackdrop(18, 52, 86);

// A one-colour image; its default 40×24 matches the size of the picture buttons.
wxImage Solid(const wxColour& colour, int width = 40, int height = 24) {
  wxImage image(width, height);
  image.SetRGB(wxRect(0, 0, width, height), colour.Red(), colour.Green(), colour.Blue());
  return image;
}

// A fixed face and size, so that text measured here matches what the controls draw.
wxFont TestFont() { return wxFont(wxFontInfo(10).FaceName("DejaVu Sans")); }

// A shown frame with a one-colour background at a fixed place, parent of the controls under
// test, and the target of their click events.
class ControlsTest : public testing::Test {
 protected:
  // The frame is 320×200 from its background and stands at screen point 40,40; the wait checks
  // point 300,190, near its bottom-right corner, before any control is added.
  void SetUp() override {
    frame_ =
        new RegularWindow(nullptr, wxID_ANY, "controls", Solid(kBackdrop, 320, 200), wxNullIcon);
    frame_->Move(40, 40);
    frame_->Show();
    // Controls created with the frame as their target send it their clicks, and this handler logs
    // the ids in order.
    frame_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { clicks_.push_back(event.GetId()); });
    ASSERT_TRUE(WaitForScreenPixel(dir_, frame_, wxPoint(300, 190), kBackdrop));
  }

  void TearDown() override {
    // Destroy is deferred to idle time; the idle pass and the pump delete the frame and its
    // children before the next test.
    frame_->Destroy();
    wxTheApp->ProcessIdle();
    PumpEvents();
  }

  // Feeds a mouse event straight into the control's handler without moving the real pointer, so
  // the state changes before Send returns; a left-down is also marked as holding the button.
  // Queued events such as clicks still need a pump.
  void Send(wxWindow* window, wxEventType type) {
    wxMouseEvent event(type);
    event.SetEventObject(window);
    event.SetId(window->GetId());
    if (type == wxEVT_LEFT_DOWN) event.SetLeftDown(true);
    window->GetEventHandler()->ProcessEvent(event);
  }

  // What the screen shows at the window's point once our drawing has reached the X server.
  wxColour Screen(wxWindow* window, const wxPoint& client) {
    // Pumping first lets pending paints run before the screenshot is taken.
    PumpEvents();
    return ScreenPixel(TakeScreenshot(dir_), window, client);
  }

  TempDir dir_;
  RegularWindow* frame_ = nullptr;
  std::vector<int> clicks_;
};

TEST_F(ControlsTest, ButtonFollowsThePointerAndQueuesOneClickPerRelease) {
  const wxColour normal(200, 10, 10), hover(10, 200, 10), pressed(10, 10, 200), grey(90, 90, 90);
  // The pictures, in order, are normal, disabled, hover and pressed, each in its own colour so
  // that the screen tells which one is shown; the frame is the click target.
  auto* button = new ImageButton(frame_, wxWindow::NewControlId(), wxPoint(10, 10), wxSize(40, 24),
                                 "", wxNullFont, wxNullColour, Solid(normal), Solid(grey),
                                 Solid(hover), Solid(pressed), frame_, wxNullColour, wxSize(0, 0));
  button->Show();
  // Point 20,12 lies inside the 40×24 button, where every state picture is a single colour.
  ASSERT_TRUE(WaitForScreenPixel(dir_, button, wxPoint(20, 12), normal));

  // Each step is one event and what must follow it: the button's state, the colour on screen, the
  // total clicks so far, and whether one repaint was counted.
  struct Step {
    wxEventType event;
    ImageButton::State state;
    wxColour shown;
    size_t clicks;
    bool repaints;  // only a change of what the button shows asks for a repaint
  };
  // Enter, press, release and leave give one click. A release after entering with no press here
  // gives a second click, and since the button is already Hover, it needs no repaint.
  const Step steps[] = {
      {wxEVT_ENTER_WINDOW, ImageButton::State::Hover, hover, 0, true},
      {wxEVT_LEFT_DOWN, ImageButton::State::Pressed, pressed, 0, true},
      {wxEVT_LEFT_UP, ImageButton::State::Hover, hover, 1, true},
      {wxEVT_LEAVE_WINDOW, ImageButton::State::Normal, normal, 1, true},
      // Pressed elsewhere, entered with the button held, released here: still a click.
      {wxEVT_ENTER_WINDOW, ImageButton::State::Hover, hover, 1, true},
      {wxEVT_LEFT_UP, ImageButton::State::Hover, hover, 2, false},
      {wxEVT_LEAVE_WINDOW, ImageButton::State::Normal, normal, 2, true},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const unsigned redraws = button->GetRedrawCount();
    Send(button, steps[i].event);
    EXPECT_EQ(button->GetState(), steps[i].state);
    // The count is read right after the event and before any pump, so only repaints that the event
    // itself asked for are counted.
    EXPECT_EQ(button->GetRedrawCount(), redraws + (steps[i].repaints ? 1 : 0));
    EXPECT_TRUE(ColourIs(Screen(button, wxPoint(20, 12)), steps[i].shown));
    // The click is queued to the target, not delivered at once, so it is counted only after a
    // pump.
    PumpEvents();
    EXPECT_EQ(clicks_.size(), steps[i].clicks);
  }
  EXPECT_EQ(clicks_, std::vector<int>(2, button->GetId()));

  // Disabled: the states still change, the disabled picture stays, and no click is queued.
  button->SetDisabled(true);
  EXPECT_TRUE(button->IsDisabled());
  EXPECT_TRUE(ColourIs(Screen(button, wxPoint(20, 12)), grey));
  for (wxEventType type : {wxEVT_ENTER_WINDOW, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
    Send(button, type);
    PumpEvents();
  }
  // After the release the pointer still counts as being over the button.
  EXPECT_EQ(button->GetState(), ImageButton::State::Hover);
  EXPECT_TRUE(ColourIs(Screen(button, wxPoint(20, 12)), grey));
  EXPECT_EQ(clicks_.size(), 2u);

  button->SetDisabled(false);
  // Enabled again while still Hover, a lone release clicks, bringing the total to three.
  Send(button, wxEVT_LEFT_UP);
  PumpEvents();
  EXPECT_EQ(clicks_.size(), 3u);
}

TEST_F(ControlsTest, MissingStatePicturesFallBackToTheNormalOne) {
  const wxColour normal(220, 120, 20);
  // Only the normal picture is given, and there is no event target.
  auto* button = new ImageButton(frame_, wxWindow::NewControlId(), wxPoint(10, 10), wxSize(40, 24),
                                 "", wxNullFont, wxNullColour, Solid(normal), wxImage(), wxImage(),
                                 wxImage(), nullptr, wxNullColour, wxSize(0, 0));
  button->Show();
  PumpEvents();
  const unsigned redraws = button->GetRedrawCount();
  // After each event, point 5,5 still shows the normal picture.
  for (wxEventType type : {wxEVT_ENTER_WINDOW, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
    Send(button, type);
    EXPECT_TRUE(ColourIs(Screen(button, wxPoint(5, 5)), normal));
  }
  button->SetDisabled(true);
  EXPECT_TRUE(ColourIs(Screen(button, wxPoint(5, 5)), normal));
  EXPECT_EQ(button->GetRedrawCount(), redraws) << "the same picture throughout: no repaint";
  // Without an event target a release queues nothing anywhere.
  button->SetDisabled(false);
  Send(button, wxEVT_LEFT_UP);
  PumpEvents();
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(ControlsTest, TextButtonFillsItsColourAndGrowsToTheLabelLessFivePixels) {
  const wxColour fill(37, 37, 37);
  const wxString label = "Choose another folder";
  // The label's extent in the test font, measured on the frame, is the size the button has to
  // reach.
  wxClientDC measure(frame_);
  measure.SetFont(TestFont());
  const wxSize text = measure.GetTextExtent(label);

  // The button starts 20 pixels narrower than the text and 4 pixels high, and with no pictures its
  // face is the fill colour. Example: for text 150×16 it starts at 130×4 and after Redraw is
  // 145×16.
  auto* button = new ImageButton(frame_, wxWindow::NewControlId(), wxPoint(10, 60),
                                 wxSize(text.x - 20, 4), label, TestFont(), *wxWHITE, wxImage(),
                                 wxImage(), wxImage(), wxImage(), frame_, fill, wxSize(0, 0));
  button->Redraw();
  EXPECT_EQ(button->GetSize(), wxSize(text.x - 5, text.y));
  // Redrawn once more at the new size before the screen is read at its corner.
  button->Redraw();
  EXPECT_TRUE(ColourIs(Screen(button, wxPoint(1, 1)), fill));

  // A narrow label leaves the size alone; an empty label gets no growth and at least no crash.
  auto* wide = new ImageButton(frame_, wxWindow::NewControlId(), wxPoint(10, 100),
                               wxSize(text.x + 40, 30), label, TestFont(), *wxWHITE, wxImage(),
                               wxImage(), wxImage(), wxImage(), frame_, fill, wxSize(0, 0));
  // Forty pixels wider than the text, the button is already wider than text.x - 5 and taller than
  // the text, so neither dimension changes.
  wide->Redraw();
  EXPECT_EQ(wide->GetSize(), wxSize(text.x + 40, 30));
  auto* empty = new ImageButton(frame_, wxWindow::NewControlId(), wxPoint(10, 140), wxSize(0, 0),
                                "", wxNullFont, wxNullColour, wxImage(), wxImage(), wxImage(),
                                wxImage(), frame_, wxNullColour, wxSize(0, 0));
  // With size 0×0, no label and no font, the size stays 0×0.
  empty->Redraw();
  EXPECT_EQ(empty->GetSize(), wxSize(0, 0));
}

TEST_F(ControlsTest, LabelGrowsButNeverShrinksAndRepaintsOnlyOnChange) {
  auto* label =
      new ImageLabel(frame_, wxWindow::NewControlId(), wxPoint(10, 10), wxSize(30, 10), "",
                     TestFont(), *wxWHITE, ImageLabel::kAlignLeft, wxImage(), *wxBLACK);
  // Measured on the label's own client context with the same font, giving the extent the label has
  // to take.
  wxClientDC measure(label);
  measure.SetFont(TestFont());
  const wxString longer = "a label of some length";
  const wxSize text = measure.GetTextExtent(longer);

  // The label grows from 30×10 to exactly the text's extent.
  label->SetLabel(longer);
  EXPECT_EQ(label->GetLabel(), longer);
  EXPECT_EQ(label->GetSize(), wxSize(text.x, text.y));
  label->SetLabel("short");
  EXPECT_EQ(label->GetSize(), wxSize(text.x, text.y));

  // Setting the same text again causes no repaint, while a change of case counts as a change.
  const unsigned redraws = label->GetRedrawCount();
  label->SetLabel("short");
  EXPECT_EQ(label->GetRedrawCount(), redraws);
  label->SetLabel("Short");
  EXPECT_EQ(label->GetRedrawCount(), redraws + 1);
}

TEST_F(ControlsTest, TextBlockIsLinesTimesLineHeightAndAsWideAsTheLineWithMostCharacters) {
  // "WWW" is wider in pixels than "iiiiii" but has fewer characters.
  const wxString text = "WWW\niiiiiiii\nab";
  auto* label =
      new ImageLabel(frame_, wxWindow::NewControlId(), wxPoint(10, 10), wxSize(1, 1), text,
                     TestFont(), *wxWHITE, ImageLabel::kAlignLeft, wxImage(), wxNullColour);
  // Redraw sizes the block to the line with the most characters, "iiiiiiii" with eight, and to
  // three lines.
  label->Redraw();
  wxClientDC measure(label);
  measure.SetFont(TestFont());
  // One line's height, measured on "WWW"; three lines take exactly three times as much, with no
  // extra spacing between them.
  const int lineHeight = measure.GetTextExtent("WWW").y;
  EXPECT_EQ(label->GetSize(), wxSize(measure.GetTextExtent("iiiiiiii").x, 3 * lineHeight));
}

TEST_F(ControlsTest, LabelPlacesItsTextByAlignment) {
  wxClientDC measure(frame_);
  measure.SetFont(TestFont());
  // Example: if "0KBps" were 40 pixels wide, in the 100×30 label centred text would start at x 30
  // and right-aligned text at x 60; in every case y is 15 - text.y / 2.
  const wxSize text = measure.GetTextExtent("0KBps");
  // An alignment value outside the three constants places the text as left alignment does.
  const struct {
    int alignment;
    int x;
  } cases[] = {
      {ImageLabel::kAlignLeft, 0},
      {ImageLabel::kAlignCentre, 100 / 2 - text.x / 2},
      {ImageLabel::kAlignRight, 100 - text.x},
      {0x300, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alignment);
    auto* label = new ImageLabel(frame_, wxWindow::NewControlId(), wxPoint(10, 10), wxSize(100, 30),
                                 "0KBps", TestFont(), *wxWHITE, c.alignment, wxImage(), *wxBLACK);
    label->Redraw();
    EXPECT_EQ(label->GetTextPosition(), wxPoint(c.x, 30 / 2 - text.y / 2));
    // Each label is destroyed so that the next one stands alone at the same place.
    label->Destroy();
  }
}

TEST_F(ControlsTest, LabelShowsItsPictureAndBackground) {
  const wxColour picture(250, 200, 0), background(0, 90, 0);
  // A 30×30 picture in a 60×30 label: the left half shows the picture, the right half the
  // background colour.
  auto* label = new ImageLabel(frame_, wxWindow::NewControlId(), wxPoint(10, 10), wxSize(60, 30),
                               "", wxNullFont, wxNullColour, ImageLabel::kAlignLeft,
                               Solid(picture, 30, 30), background);
  label->Redraw();
  EXPECT_TRUE(ColourIs(Screen(label, wxPoint(10, 10)), picture));
  EXPECT_TRUE(ColourIs(Screen(label, wxPoint(50, 10)), background));
}

TEST_F(ControlsTest, GaugeRepaintsOnlyWhenThePercentageChanges) {
  const wxColour background("#424242"), bar("#F62E2E"), border("#252525");
  // The last three colours are, in order, the background, the bar and the border.
  auto* gauge = new ColorGage(frame_, wxWindow::NewControlId(), wxPoint(10, 10), wxSize(200, 20),
                              "", TestFont(), *wxWHITE, background, bar, border);
  PumpEvents();

  // Setting an unchanged percentage repaints nothing: two calls with 37 count a single repaint.
  const unsigned redraws = gauge->GetRedrawCount();
  gauge->SetValue(37);
  gauge->SetValue(37);
  EXPECT_EQ(gauge->GetRedrawCount(), redraws + 1);
  EXPECT_EQ(gauge->GetValue(), 37.0);
  // SetValueAndText repaints only when the percentage or the caption changes; here both are the
  // same as before.
  gauge->SetValueAndText(37, "");
  EXPECT_EQ(gauge->GetRedrawCount(), redraws + 1) << "the same bar and caption";
  gauge->SetValueAndText(37, "1.0 MB / 3.9 MB");
  EXPECT_EQ(gauge->GetRedrawCount(), redraws + 2);
  // The caption is cleared again so that its text cannot change the colours sampled below.
  gauge->SetValueAndText(37, "");

  // For the 200-pixel gauge, 50% fills up to about x 100, so x 95 shows the bar and x 105 the
  // background. 0% shows no bar even at x 3, 100% reaches x 196, and 250% is drawn as full.
  const struct {
    int percent;
    int x;
    wxColour expected;
  } points[] = {
      {0, 3, background},    {0, 196, background}, {50, 95, bar},
      {50, 105, background}, {100, 196, bar},      {250, 196, bar},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(std::to_string(p.percent) + "% at x " + std::to_string(p.x));
    gauge->SetValue(p.percent);
    EXPECT_TRUE(ColourIs(Screen(gauge, wxPoint(p.x, 10)), p.expected));
  }
  // The border pen outlines the gauge.
  EXPECT_TRUE(ColourIs(Screen(gauge, wxPoint(100, 0)), border));
}

// Pixels of `after` that differ from `before` outside `inside` (screen coordinates); the
// bytes are read directly, a screen has a million pixels.
int ChangedOutside(const wxImage& before, const wxImage& after, const wxRect& inside) {
  // -1 marks screenshots that cannot be compared, so a check for 0 fails.
  if (!before.IsOk() || !after.IsOk() || before.GetSize() != after.GetSize()) return -1;
  const unsigned char* a = before.GetData();
  const unsigned char* b = after.GetData();
  int changed = 0;
  for (int y = 0; y < before.GetHeight(); ++y) {
    for (int x = 0; x < before.GetWidth(); ++x) {
      if (inside.Contains(x, y)) continue;
      // The image data is packed RGB, three bytes per pixel with no row padding; example: x 2, y 1
      // in a 1920-wide screen starts at byte (1920 + 2) * 3 = 5766.
      const size_t at = (static_cast<size_t>(y) * before.GetWidth() + x) * 3;
      if (a[at] != b[at] || a[at + 1] != b[at + 1] || a[at + 2] != b[at + 2]) ++changed;
    }
  }
  return changed;
}

// The skin's labels get their first texts while the window is being built, before it is on
// screen; every control must paint inside its own window, and only when the toolkit asks.
TEST_F(ControlsTest, ControlsChangedBeforeTheWindowShowsPaintOnlyInsideIt) {
  // The baseline is taken before the new window exists; a pixel that changes later outside the
  // window's rectangle means a control painted directly onto the screen.
  const wxImage before = TakeScreenshot(dir_);
  ASSERT_TRUE(before.IsOk());
  const wxColour fill(37, 37, 37), bar(246, 46, 46);
  auto* window =
      new RegularWindow(nullptr, wxID_ANY, "late", Solid(kBackdrop, 300, 120), wxNullIcon);
  // At 420,320 the window is clear of the fixture frame, which ends at 360,240.
  window->Move(420, 320);
  auto* label = new ImageLabel(window, wxWindow::NewControlId(), wxPoint(10, 10), wxSize(180, 14),
                               "", TestFont(), *wxWHITE, ImageLabel::kAlignLeft, wxImage(), fill);
  // The text, the value and the disabled state all change while the window is hidden, before the
  // toolkit has asked for any paint.
  label->SetLabel("Ready to download");
  auto* gauge = new ColorGage(window, wxWindow::NewControlId(), wxPoint(10, 40), wxSize(200, 20),
                              "", TestFont(), *wxWHITE, fill, bar, fill);
  gauge->SetValueAndText(50, "0 / 3.9 MB");
  auto* button = new ImageButton(window, wxWindow::NewControlId(), wxPoint(10, 70), wxSize(100, 13),
                                 "Change folder", TestFont(), *wxWHITE, wxImage(), wxImage(),
                                 wxImage(), wxImage(), window, fill, wxSize(0, 0));
  button->SetDisabled(true);
  const wxImage hidden = TakeScreenshot(dir_);
  // An empty rectangle leaves nothing out, so the whole screen must be unchanged while the window
  // is hidden.
  EXPECT_EQ(ChangedOutside(before, hidden, wxRect()), 0) << "nothing shows before the window";

  window->Show();
  // The half-filled bar at x 50 shows that the window has been painted.
  EXPECT_TRUE(WaitForScreenPixel(dir_, gauge, wxPoint(50, 10), bar));
  EXPECT_TRUE(ColourIs(Screen(label, wxPoint(175, 2)), fill));
  EXPECT_EQ(label->GetPaintedText(), "Ready to download");
  EXPECT_TRUE(ColourIs(Screen(button, wxPoint(1, 1)), fill));
  const wxImage shown = TakeScreenshot(dir_);
  // Everything outside the new window has to match the baseline.
  EXPECT_EQ(ChangedOutside(before, shown, window->GetScreenRect()), 0);
  window->Destroy();
  wxTheApp->ProcessIdle();
  PumpEvents();
}

// Presses the left button over `source`'s client point, drags by `delta` in a few steps and
// releases, letting the program handle each step before the next. Tells whether the source
// held the mouse capture after the press.
void DragWithPointer(wxWindow* source, const wxPoint& client, const wxPoint& delta,
                     bool* captured = nullptr) {
  bool pressed = false;
  // The extra handler only records that the press arrived, and skips the event so that the control
  // still handles it.
  auto seePress = [&pressed](wxMouseEvent& event) {
    pressed = true;
    event.Skip();
  };
  source->Bind(wxEVT_LEFT_DOWN, seePress);
  // Whatever fails below, the button goes up again and the handler goes away.
  struct Release {
    wxWindow* source;
    // Kept by reference, so the destructor unbinds the same handler object that was bound.
    decltype(seePress)& handler;
    ~Release() {
      ReleaseLeftButton();
      PumpEvents();
      source->Unbind(wxEVT_LEFT_DOWN, handler);
    }
  } release{source, seePress};

  const wxPoint start = source->ClientToScreen(client);
  // The pointer has to be at the start point before the press, or the press lands elsewhere; the
  // wait makes sure it is.
  ASSERT_TRUE(MovePointer(start, true));
  PumpEvents();
  ASSERT_TRUE(PressLeftButton());
  // Waits until the press has come through the toolkit to the source, so that capture is read
  // after the control has handled the press.
  ASSERT_TRUE(WaitFor([&] {
    PumpEvents();
    return pressed;
  }));
  if (captured != nullptr) *captured = source->HasCapture();
  // Four moves of a quarter of the delta each, handled one after another; for a delta of 60,40 the
  // pointer goes 15,10, then 30,20, 45,30 and 60,40 from the start.
  for (int step = 1; step <= 4; ++step) {
    const wxPoint at = start + wxPoint(delta.x * step / 4, delta.y * step / 4);
    ASSERT_TRUE(MovePointer(at));
    PumpEvents();
  }
}

// Runs each test twice: with true the window manager moves the window, with false the source holds
// the mouse capture during the drag.
class MouseMoverTest : public ControlsTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // The mode is set before the frame and the controls exist, and TearDown sets it back to true.
    MouseMover::SetUseWindowManager(GetParam());
    ControlsTest::SetUp();
  }
  void TearDown() override {
    ControlsTest::TearDown();
    MouseMover::SetUseWindowManager(true);
  }
};

TEST_P(MouseMoverTest, DraggingALabelTheGaugeOrTheBackgroundMovesTheWindow) {
  auto* label =
      new ImageLabel(frame_, wxWindow::NewControlId(), wxPoint(10, 10), wxSize(80, 20), "drag me",
                     TestFont(), *wxWHITE, ImageLabel::kAlignLeft, wxImage(), *wxBLACK);
  auto* gauge = new ColorGage(frame_, wxWindow::NewControlId(), wxPoint(10, 60), wxSize(200, 20),
                              "", TestFont(), *wxWHITE, *wxBLACK, *wxRED, *wxBLACK);
  auto* button = new ImageButton(frame_, wxWindow::NewControlId(), wxPoint(10, 110), wxSize(60, 30),
                                 "", wxNullFont, wxNullColour, Solid(*wxGREEN, 60, 30), wxImage(),
                                 wxImage(), wxImage(), frame_, wxNullColour, wxSize(0, 0));
  PumpEvents();
  const struct {
    const char* what;
    wxWindow* source;
    wxPoint delta;
  } drags[] = {
      {"label", label, {60, 40}},
      {"gauge", gauge, {-30, 50}},
      {"frame background", frame_, {25, -20}},
  };
  for (const auto& d : drags) {
    SCOPED_TRACE(d.what);
    const wxPoint before = frame_->GetScreenPosition();
    // The frame is grabbed at 250,150, clear of the controls, which lie between 10,10 and 210,140;
    // the other sources are grabbed at 5,5 inside themselves.
    const wxPoint grab = d.source == frame_ ? wxPoint(250, 150) : wxPoint(5, 5);
    bool captured = false;
    DragWithPointer(d.source, grab, d.delta, &captured);
    // With the window manager moving the window, the program never holds the mouse.
    EXPECT_EQ(captured, !GetParam());
    // The window has to end exactly the delta away from where it started.
    EXPECT_TRUE(WaitFor([&] {
      PumpEvents();
      return frame_->GetScreenPosition() == before + d.delta;
    })) << "at "
        << frame_->GetScreenPosition().x << "," << frame_->GetScreenPosition().y;
    // No capture is left behind once the button is up.
    EXPECT_FALSE(d.source->HasCapture());
  }

  // Pressing on a button and dragging off it neither moves the window nor clicks; released
  // over the button, it clicks once.
  const wxPoint before = frame_->GetScreenPosition();
  // From 5,5 the drag ends at 85,45 in button coordinates, beyond its 60×30 size, so the release
  // happens off the button.
  DragWithPointer(button, wxPoint(5, 5), wxPoint(80, 40));
  EXPECT_TRUE(WaitFor([&] {
    PumpEvents();
    return button->GetState() == ImageButton::State::Normal;
  }));
  EXPECT_EQ(frame_->GetScreenPosition(), before);
  // Pressed away from the first press, so that the toolkit does not take it for a double click.
  DragWithPointer(button, wxPoint(30, 20), wxPoint(20, 5));
  // This drag runs from 30,20 to 50,25, inside the 60×30 button, so the release is a click; the
  // wait is for the queued event.
  EXPECT_TRUE(WaitFor([&] {
    PumpEvents();
    return !clicks_.empty();
  }));
  // Exactly one click, and the window did not follow the pointer.
  EXPECT_EQ(clicks_, std::vector<int>(1, button->GetId()));
  EXPECT_EQ(frame_->GetScreenPosition(), before);
}

INSTANTIATE_TEST_SUITE_P(WindowManagerOrCapture, MouseMoverTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& paramInfo) {
                           // The instances are named after the mode they test.
                           return paramInfo.param ? "WindowManager" : "Capture";
                         });

TEST(RegularWindowTest, FrameTakesItsSizeFromTheBackgroundAndFallsBackToTheBuiltInIcon) {
  auto* frame = new RegularWindow(nullptr, wxID_ANY, "title", Solid(*wxRED, 123, 45), wxNullIcon);
  // The frame is exactly as large as its background picture, 123×45, and has no border.
  EXPECT_EQ(frame->GetSize(), wxSize(123, 45));
  EXPECT_EQ(frame->GetName(), "frame");
  EXPECT_EQ(frame->GetTitle(), "title");
  // Given a null icon, the frame carries a single 32-pixel icon, the built-in one; given its own
  // 16-pixel icon, it carries that one instead.
  ASSERT_EQ(frame->GetIcons().GetIconCount(), 1u);
  EXPECT_EQ(frame->GetIcons().GetIconByIndex(0).GetWidth(), 32);
  EXPECT_EQ(frame->GetWindowStyleFlag() & wxBORDER_MASK, wxBORDER_NONE);
  frame->Destroy();

  wxIcon own;
  own.CopyFromBitmap(wxBitmap(Solid(*wxGREEN, 16, 16)));
  frame = new RegularWindow(nullptr, wxID_ANY, "", Solid(*wxRED, 50, 50), own);
  ASSERT_EQ(frame->GetIcons().GetIconCount(), 1u);
  EXPECT_EQ(frame->GetIcons().GetIconByIndex(0).GetWidth(), 16);
  frame->Destroy();
  wxTheApp->ProcessIdle();
}

TEST(BuiltinPicturesTest, EveryPictureDecodesInItsRoleSize) {
  const struct {
    BuiltinPicture picture;
    wxSize size;
    bool alpha;
  } pictures[] = {
      {BuiltinPicture::Icon, {32, 32}, false},
      {BuiltinPicture::Background, {620, 500}, false},
      {BuiltinPicture::Logo, {101, 30}, false},
      {BuiltinPicture::MinimizeNormal, {35, 35}, false},
      {BuiltinPicture::MinimizeHover, {35, 35}, false},
      {BuiltinPicture::MinimizePressed, {35, 35}, false},
      {BuiltinPicture::CloseNormal, {35, 35}, false},
      {BuiltinPicture::CloseHover, {35, 35}, false},
      {BuiltinPicture::ClosePressed, {35, 35}, false},
      {BuiltinPicture::PauseNormal, {135, 47}, true},
      {BuiltinPicture::PauseHover, {135, 47}, true},
      {BuiltinPicture::PausePressed, {135, 47}, true},
      {BuiltinPicture::StartNormal, {135, 47}, true},
      {BuiltinPicture::StartHover, {135, 47}, true},
      {BuiltinPicture::StartPressed, {135, 47}, true},
  };
  for (const auto& p : pictures) {
    // The trace shows the enum's number, since the pictures have no printable names.
    SCOPED_TRACE(static_cast<int>(p.picture));
    const wxImage image = LoadBuiltinPicture(p.picture);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetSize(), p.size);
    if (p.picture != BuiltinPicture::Icon) {
      EXPECT_EQ(image.HasAlpha(), p.alpha);
    }
  }
  // The icon file holds the 8-bit and the 24-bit picture; the hover pictures differ from the
  // normal ones so that hovering shows.
  EXPECT_EQ(wxImage::GetImageCount(LF_SOURCE_DIR "/resources/pictures/icon.ico", wxBITMAP_TYPE_ICO),
            2);
  // Pixel x 67, y 20 of a 135-wide RGB picture starts at byte (20 * 135 + 67) * 3 = 8301, near the
  // middle of the width, where hover and normal must differ.
  EXPECT_NE(LoadBuiltinPicture(BuiltinPicture::StartHover).GetData()[67 * 3 + 20 * 135 * 3],
            LoadBuiltinPicture(BuiltinPicture::StartNormal).GetData()[67 * 3 + 20 * 135 * 3]);
}

}  // namespace
