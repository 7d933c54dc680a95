// What the system's accessibility interface (MSAA, as screen readers ask it) says of the image
// buttons: their name, role and state, and that its default action presses them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScreenSupport.h"
#include "ui/ImageButton.h"
#include "ui/RegularWindow.h"

// After the toolkit's headers, which bring windows.h with their own order and undo its macros.
#include <windows.h>
#include <oleacc.h>

namespace {

// Builds a picture of the given size in one colour; it serves as the frame's background and as
// each button's face.
wxImage Solid(const wxColour& colour, int width, int height) {
  wxImage image(width, height);
  image.SetRGB(wxRect(0, 0, width, height), colour.Red(), colour.Green(), colour.Blue());
  return image;
}

// The button's accessible object as a tool gets it, through the window's WM_GETOBJECT.
class Accessible {
 public:
  // Asks the window for its client object just as a screen reader would; Ok() tells whether a
  // pointer came back, and the other accessors call through it without checking.
  explicit Accessible(wxWindow* window) {
    AccessibleObjectFromWindow(static_cast<HWND>(window->GetHWND()), OBJID_CLIENT, IID_IAccessible,
                               reinterpret_cast<void**>(&object_));
  }
  // Releases the one reference the constructor received; copying is deleted so that reference is
  // never released twice.
  ~Accessible() {
    if (object_ != nullptr) object_->Release();
  }
  Accessible(const Accessible&) = delete;
  Accessible& operator=(const Accessible&) = delete;

  bool Ok() const { return object_ != nullptr; }
  // Gives an empty text when the call fails or returns no name; SysFreeString accepts a null
  // string, so it runs on every path.
  std::wstring Name() const {
    BSTR name = nullptr;
    std::wstring text;
    if (object_->get_accName(Self(), &name) == S_OK && name != nullptr) text = name;
    SysFreeString(name);
    return text;
  }
  // Gives -1 when the call fails or when the role does not come back as a 32-bit integer.
  long Role() const {
    VARIANT role;
    VariantInit(&role);
    if (object_->get_accRole(Self(), &role) != S_OK || role.vt != VT_I4) return -1;
    return role.lVal;
  }
  // Uses the same fallback as Role; -1 has every bit set, so a failed call reads as all flags set
  // and makes the zero check at the start of the state test fail.
  long State() const {
    VARIANT state;
    VariantInit(&state);
    if (object_->get_accState(Self(), &state) != S_OK || state.vt != VT_I4) return -1;
    return state.lVal;
  }
  bool Press() const { return object_->accDoDefaultAction(Self()) == S_OK; }

 private:
  // Every query names the object itself (CHILDID_SELF) rather than one of its children.
  static VARIANT Self() {
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    return self;
  }
  IAccessible* object_ = nullptr;
};

class ButtonAccessTest : public testing::Test {
 protected:
  void SetUp() override {
    // The handler records the id of each button event that reaches the frame, in order, so a test
    // can tell one press from none or from two.
    frame_ = new RegularWindow(nullptr, wxID_ANY, "access", Solid(*wxBLACK, 200, 100), wxNullIcon);
    frame_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { clicks_.push_back(event.GetId()); });
    frame_->Show();
    PumpEvents();
  }
  // Destroy only schedules the frame's deletion; the idle pass carries it out before the next test
  // builds its own frame.
  void TearDown() override {
    frame_->Destroy();
    wxTheApp->ProcessIdle();
    PumpEvents();
  }

  // Each call takes a fresh id and a 60x30 red face; the button is a child of the frame and is
  // deleted with it.
  ImageButton* Button(const wxString& label, const wxPoint& pos) {
    return new ImageButton(frame_, wxWindow::NewControlId(), pos, wxSize(60, 30), label, wxNullFont,
                           *wxWHITE, Solid(*wxRED, 60, 30), wxImage(), wxImage(), wxImage(), frame_,
                           wxNullColour, wxSize(0, 0));
  }

  RegularWindow* frame_ = nullptr;
  std::vector<int> clicks_;
};

TEST_F(ButtonAccessTest, AButtonIsAPushButtonNamedByItsLabelOrItsGivenName) {
  ImageButton* labelled = Button("Download", wxPoint(0, 0));
  ImageButton* picture = Button("", wxPoint(100, 0));
  picture->SetAccessibleName("Close");
  PumpEvents();
  const struct {
    ImageButton* button;
    const wchar_t* name;
  } cases[] = {{labelled, L"Download"}, {picture, L"Close"}};
  for (const auto& c : cases) {
    const Accessible accessible(c.button);
    ASSERT_TRUE(accessible.Ok());
    EXPECT_EQ(accessible.Name(), c.name);
    EXPECT_EQ(accessible.Role(), ROLE_SYSTEM_PUSHBUTTON);
  }
}

TEST_F(ButtonAccessTest, StateFollowsTheButtonAndThePressClicksUnlessDisabled) {
  ImageButton* button = Button("Pause", wxPoint(0, 0));
  PumpEvents();
  const Accessible accessible(button);
  ASSERT_TRUE(accessible.Ok());
  // Before anything happens, the button is neither unavailable nor focused.
  EXPECT_EQ(accessible.State() & (STATE_SYSTEM_UNAVAILABLE | STATE_SYSTEM_FOCUSED), 0);
  button->SetFocusRing(*wxWHITE);
  EXPECT_NE(accessible.State() & STATE_SYSTEM_FOCUSED, 0);
  EXPECT_TRUE(accessible.Press());
  PumpEvents();
  EXPECT_EQ(clicks_, std::vector<int>{button->GetId()});

  button->SetDisabled(true);
  EXPECT_NE(accessible.State() & STATE_SYSTEM_UNAVAILABLE, 0);
  // The result is ignored here; for a disabled button only the unchanged click count matters.
  accessible.Press();
  PumpEvents();
  EXPECT_EQ(clicks_.size(), 1u) << "a disabled button takes no press";
  button->Hide();
  EXPECT_NE(accessible.State() & STATE_SYSTEM_INVISIBLE, 0);
}

}  // namespace
