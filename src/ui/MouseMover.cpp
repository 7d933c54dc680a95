#include "ui/MouseMover.h"

#include <wx/window.h>

#ifdef __WXGTK__
#include <dlfcn.h>

#include <cstdint>
#endif

namespace {

bool useWindowManager = true;

#ifdef __WXGTK__
// GTK is already loaded by the GUI library, but its headers are not part of the build: the two
// calls are looked up in the running process instead.
using BeginMoveDragFn = void (*)(void* gtkWindow, int button, int rootX, int rootY, uint32_t time);
using CurrentEventTimeFn = uint32_t (*)();

// Asks the window manager to move `window` with the pointer; false when GTK cannot be asked.
// Without a window manager GDK moves the window itself.
bool BeginWindowManagerMove(wxWindow* window, const wxPoint& screen) {
  static const auto beginMoveDrag =
      reinterpret_cast<BeginMoveDragFn>(dlsym(RTLD_DEFAULT, "gtk_window_begin_move_drag"));
  static const auto currentEventTime =
      reinterpret_cast<CurrentEventTimeFn>(dlsym(RTLD_DEFAULT, "gtk_get_current_event_time"));
  wxWindow* top = wxGetTopLevelParent(window);
  if (beginMoveDrag == nullptr || top == nullptr || top->GetHandle() == nullptr) {
    return false;
  }
  const uint32_t time = currentEventTime != nullptr ? currentEventTime() : 0;
  beginMoveDrag(top->GetHandle(), 1, screen.x, screen.y, time);
  return true;
}
#else
bool BeginWindowManagerMove(wxWindow*, const wxPoint&) { return false; }
#endif

}  // namespace

void MouseMover::SetUseWindowManager(bool use) { useWindowManager = use; }

bool MouseMover::GetUseWindowManager() { return useWindowManager; }

void MouseMover::Attach(wxWindow* source, wxWindow* target) {
  source_ = source;
  target_ = target;
  source_->Bind(wxEVT_LEFT_DOWN, &MouseMover::OnLeftDown, this);
  source_->Bind(wxEVT_LEFT_UP, &MouseMover::OnLeftUp, this);
  source_->Bind(wxEVT_MOTION, &MouseMover::OnMotion, this);
  source_->Bind(wxEVT_MOUSE_CAPTURE_LOST, &MouseMover::OnCaptureLost, this);
}

void MouseMover::OnLeftDown(wxMouseEvent& event) {
  const wxPoint screen = source_->ClientToScreen(event.GetPosition());
  if (useWindowManager && target_->IsTopLevel() && BeginWindowManagerMove(target_, screen)) {
    return;
  }
  if (!source_->HasCapture()) {
    source_->CaptureMouse();
  }
  grabOffset_ = screen - target_->GetPosition();
}

void MouseMover::OnLeftUp(wxMouseEvent&) {
  if (source_->HasCapture()) {
    source_->ReleaseMouse();
  }
}

void MouseMover::OnMotion(wxMouseEvent& event) {
  if (!source_->HasCapture() || !event.Dragging() || !event.LeftIsDown()) {
    return;
  }
  target_->Move(source_->ClientToScreen(event.GetPosition()) - grabOffset_);
}

void MouseMover::OnCaptureLost(wxMouseCaptureLostEvent&) {}
