// Lets the user drag a borderless window by pressing the left button on one of its parts.
//
// A control carries it as a second base class and calls Attach with the window whose mouse
// events start the drag (the source, usually the control itself) and the window that moves
// (the target, the frame). Where the window system offers it (GTK), the press hands the move to
// the window manager, which also works on Wayland where a program cannot place its windows;
// otherwise the source captures the mouse and moves the target with the pointer.
// User-interface thread only; both windows are borrowed and must outlive the mover.
#pragma once

#include <wx/event.h>
#include <wx/gdicmn.h>

class wxWindow;

class MouseMover {
 public:
  MouseMover() = default;
  virtual ~MouseMover() = default;
  MouseMover(const MouseMover&) = delete;
  MouseMover& operator=(const MouseMover&) = delete;

  // Registers the left-button, motion and capture-lost handlers on `source`.
  void Attach(wxWindow* source, wxWindow* target);

  // Whether a press asks the window manager to move the window (true by default where the
  // window system has such a request); false keeps to capturing the mouse.
  static void SetUseWindowManager(bool use);
  static bool GetUseWindowManager();

 private:
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);

  wxWindow* source_ = nullptr;
  wxWindow* target_ = nullptr;
  wxPoint grabOffset_;
};
