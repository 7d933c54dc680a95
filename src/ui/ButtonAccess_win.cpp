/*
 * Gives each image button an accessibility object that answers the tools' questions about the
 * button itself from the button's live state, and turns their press into the button's Click.
 * MakeButtonAccessible attaches the object once. AnnounceButtonFocus raises the system focus event
 * for the button's client object when the keyboard's ring arrives. A question about any child id
 * returns wxACC_NOT_IMPLEMENTED, which leaves the answer to the toolkit's standard handling.
 */
#include "ui/ButtonAccess.h"

#include <wx/access.h>

#include "ui/ImageButton.h"
#include "ui/WindowMessages.h"

namespace lf {

namespace {

// What the tools ask of the button itself; everything else (place, parent, keyboard shortcut)
// the system's standard answer for a window gives.
class ImageButtonAccessible : public wxAccessible {
 public:
  explicit ImageButtonAccessible(ImageButton* button) : wxAccessible(button), button_(button) {}

  wxAccStatus GetName(int childId, wxString* name) override {
    if (childId != wxACC_SELF) return wxACC_NOT_IMPLEMENTED;
    *name = button_->GetAccessibleName();
    return wxACC_OK;
  }

  wxAccStatus GetRole(int childId, wxAccRole* role) override {
    if (childId != wxACC_SELF) return wxACC_NOT_IMPLEMENTED;
    *role = wxROLE_SYSTEM_PUSHBUTTON;
    return wxACC_OK;
  }

  // The state is built from independent flags. The button counts as unavailable when either its
  // own disabled mark or the window's enabled state says so, and as focused while its focus ring
  // is valid. Pressed and hot-tracked follow the single drawn state, so at most one of them is
  // set.
  wxAccStatus GetState(int childId, long* state) override {
    if (childId != wxACC_SELF) return wxACC_NOT_IMPLEMENTED;
    long flags = wxACC_STATE_SYSTEM_FOCUSABLE;
    if (button_->IsDisabled() || !button_->IsEnabled()) flags |= wxACC_STATE_SYSTEM_UNAVAILABLE;
    if (!button_->IsShownOnScreen()) flags |= wxACC_STATE_SYSTEM_INVISIBLE;
    if (button_->GetFocusRing().IsOk()) flags |= wxACC_STATE_SYSTEM_FOCUSED;
    if (button_->GetState() == ImageButton::State::Pressed) flags |= wxACC_STATE_SYSTEM_PRESSED;
    if (button_->GetState() == ImageButton::State::Hover) flags |= wxACC_STATE_SYSTEM_HOTTRACKED;
    *state = flags;
    return wxACC_OK;
  }

  wxAccStatus GetDefaultAction(int childId, wxString* action) override {
    if (childId != wxACC_SELF) return wxACC_NOT_IMPLEMENTED;
    *action = window_messages::kPressAction;
    return wxACC_OK;
  }

  // A press from the tools reaches the button through Click, not through mouse events.
  wxAccStatus DoDefaultAction(int childId) override {
    if (childId != wxACC_SELF) return wxACC_NOT_IMPLEMENTED;
    button_->Click();
    return wxACC_OK;
  }

 private:
  // Not owned: the button owns this object, so the pointer is valid for the object's whole life.
  ImageButton* button_;
};

}  // namespace

void MakeButtonAccessible(ImageButton& button) {
  // The window owns and deletes it.
  button.SetAccessible(new ImageButtonAccessible(&button));
}

void AnnounceButtonFocus(ImageButton& button) {
  // The focus is reported on the button's own client object, not on a child.
  wxAccessible::NotifyEvent(wxACC_EVENT_OBJECT_FOCUS, &button, wxOBJID_CLIENT, wxACC_SELF);
}

}  // namespace lf
