#include "ui/TaskbarGage.h"

#include "platform/launcher_progress.h"

using lf::kDesktopFileId;
using lf::LauncherProgress;

namespace {

double Fraction(uint64_t completed, uint64_t total) {
  return total == 0 ? 0.0 : static_cast<double>(completed) / static_cast<double>(total);
}

}  // namespace

TaskbarGage::TaskbarGage() = default;

TaskbarGage::~TaskbarGage() = default;

void TaskbarGage::Init(wxWindow* window) {
  window_ = window;
  auto progress = std::make_unique<LauncherProgress>(kDesktopFileId);
  taskbar_ = progress->Available() ? std::move(progress) : nullptr;
}

void TaskbarGage::SetProgress(uint64_t completed, uint64_t total) {
  if (!taskbar_ || (completed == completed_ && total == total_)) {
    return;
  }
  completed_ = completed;
  total_ = total;
  taskbar_->Update(Fraction(completed, total), true);
}

void TaskbarGage::Clear() {
  if (taskbar_) {
    // The value stays as it was so that a dock does not animate the bar to empty first.
    taskbar_->Update(Fraction(completed_, total_), false);
  }
}
