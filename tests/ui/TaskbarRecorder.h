// A taskbar button that records what the taskbar progress asks of it, for tests of the gage and
// of the window that drives it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/TaskbarGage.h"

class wxWindow;

namespace ui_test {

// One call on the button: "show <completed>/<total>" or "hide".
using TaskbarCalls = std::vector<std::string>;

class TaskbarRecorder {
 public:
  // A maker whose buttons append to this recorder's calls; the recorder must outlive them.
  lf::TaskbarButtonMaker Maker() {
    return [this](wxWindow* window) -> std::unique_ptr<lf::TaskbarButton> {
      windows_.push_back(window);
      return std::make_unique<Button>(calls_);
    };
  }
  const TaskbarCalls& Calls() const { return calls_; }
  // The windows the maker was asked for, in order.
  const std::vector<wxWindow*>& Windows() const { return windows_; }

 private:
  class Button : public lf::TaskbarButton {
   public:
    explicit Button(TaskbarCalls& calls) : calls_(calls) {}
    void Show(uint64_t completed, uint64_t total) override {
      calls_.push_back("show " + std::to_string(completed) + "/" + std::to_string(total));
    }
    void Hide() override { calls_.push_back("hide"); }

   private:
    TaskbarCalls& calls_;
  };

  TaskbarCalls calls_;
  std::vector<wxWindow*> windows_;
};

}  // namespace ui_test
