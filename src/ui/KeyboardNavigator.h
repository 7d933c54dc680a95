// Makes the skinned window usable without a mouse. Tab and Shift+Tab move a focus ring through
// the controls in the order they were added, skipping hidden and disabled ones and wrapping
// around; Enter and Space activate the control with the ring as a click would; Escape runs the
// escape action (the close button's). The keys are taken from the frame's key hook, so they
// work whichever child holds the toolkit's focus; other keys go on as usual.
//
// The ring is drawn in the skin's colours: an image button draws it inside itself, a link gets
// it on the frame's background around it. The navigator is owned by the controller, borrows
// the frame and the controls (all must outlive it), and runs on the user-interface thread.
#pragma once

#include <functional>
#include <vector>

#include <wx/colour.h>
#include <wx/weakref.h>

#include "ui/RegularWindow.h"

class ImageButton;
class wxGenericHyperlinkCtrl;
class wxKeyEvent;
class wxWindow;

namespace lf {

class KeyboardNavigator {
 public:
  KeyboardNavigator(RegularWindow* frame, std::function<void()> escape);
  ~KeyboardNavigator();
  KeyboardNavigator(const KeyboardNavigator&) = delete;
  KeyboardNavigator& operator=(const KeyboardNavigator&) = delete;

  // Appends to the order; a null control is left out. `ring` is the ring's colour.
  void Add(ImageButton* button, const wxColour& ring);
  void Add(wxGenericHyperlinkCtrl* link, const wxColour& ring);

  // When `hidden` holds the ring, it passes to `shown` (the controls that take turns in one
  // place, like the download, pause and resume buttons).
  void Hand(wxWindow* hidden, wxWindow* shown);

  // Moves the ring to the next (+1) or previous (-1) control that can take it.
  void Move(int step);
  // Activates the control with the ring; false when there is none.
  bool Activate();
  // The control with the ring, or null.
  wxWindow* GetCurrent() const;

 private:
  struct Entry {
    wxWindow* window;
    ImageButton* button;
    wxGenericHyperlinkCtrl* link;
    wxColour ring;
  };
  bool CanTakeRing(const Entry& entry) const;
  void ShowRing(const Entry& entry, bool show);
  void OnCharHook(wxKeyEvent& event);

  // The frame may go first (the toolkit destroys it): then there is nothing to unbind.
  wxWeakRef<RegularWindow> frame_;
  std::function<void()> escape_;
  std::vector<Entry> entries_;
  int current_ = -1;
};

}  // namespace lf
