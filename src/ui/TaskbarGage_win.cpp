#include "ui/TaskbarGage_win.h"

#include <climits>
#include <memory>

#include <wx/frame.h>
#include <wx/taskbarbutton.h>
#include <wx/weakref.h>

#include "ui/TaskbarGage.h"

namespace lf {

namespace {

// The toolkit's button belongs to the frame and goes with it; the frame may go first.
class FrameTaskbarButton : public TaskbarButton {
 public:
  explicit FrameTaskbarButton(wxFrame* frame) : frame_(frame) {}

  void Show(uint64_t completed, uint64_t total) override {
    wxTaskBarButton* button = Button();
    if (button == nullptr) return;
    const TaskbarSteps steps = ToTaskbarSteps(completed, total);
    button->SetProgressRange(steps.range);
    button->SetProgressValue(steps.value);
    // The toolkit applies its recorded state again when the shell recreates the button.
    if (!shown_) button->SetProgressState(wxTASKBAR_BUTTON_NORMAL);
    shown_ = true;
  }

  void Hide() override {
    wxTaskBarButton* button = Button();
    if (button == nullptr) return;
    button->SetProgressState(wxTASKBAR_BUTTON_NO_PROGRESS);
    shown_ = false;
  }

 private:
  wxTaskBarButton* Button() const { return frame_ ? frame_->MSWGetTaskBarButton() : nullptr; }

  wxWeakRef<wxFrame> frame_;
  bool shown_ = false;
};

}  // namespace

TaskbarSteps ToTaskbarSteps(uint64_t completed, uint64_t total) {
  if (total == 0) return {0, 1};
  if (completed > total) completed = total;
  while (total > static_cast<uint64_t>(INT_MAX)) {
    total >>= 1;
    completed >>= 1;
  }
  return {static_cast<int>(completed), static_cast<int>(total)};
}

std::unique_ptr<TaskbarButton> MakeSystemTaskbarButton(wxWindow* window) {
  auto* frame = dynamic_cast<wxFrame*>(window);
  // Null without the shell's taskbar interface (before Windows 7).
  if (frame == nullptr || frame->MSWGetTaskBarButton() == nullptr) return nullptr;
  return std::make_unique<FrameTaskbarButton>(frame);
}

}  // namespace lf
