/*
 * Sends progress to the system taskbar button made once in Init and drops repeats of the last
 * pair; without a button, every call returns at once.
 */
#include "ui/TaskbarGage.h"

#include <utility>

TaskbarGage::TaskbarGage(lf::TaskbarButtonMaker maker)
    : maker_(maker ? std::move(maker) : lf::MakeSystemTaskbarButton) {}

TaskbarGage::~TaskbarGage() = default;

void TaskbarGage::Init(wxWindow* window) { taskbar_ = maker_(window); }

void TaskbarGage::SetProgress(uint64_t completed, uint64_t total) {
  if (!taskbar_ || (completed == completed_ && total == total_)) {
    return;
  }
  completed_ = completed;
  total_ = total;
  taskbar_->Show(completed, total);
}

void TaskbarGage::Clear() {
  if (taskbar_) {
    taskbar_->Hide();
  }
}
