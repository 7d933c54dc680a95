// Mirrors the download and extraction progress on the program's taskbar button: on Windows the
// frame's taskbar button, on Linux the desktop's launcher entry for the program. Where the
// system offers no such thing every call does nothing, silently. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class wxWindow;

namespace lf {

// One system's progress bar on the program's taskbar button.
class TaskbarButton {
 public:
  virtual ~TaskbarButton() = default;
  // Shows the bar at `completed` of `total` (an empty bar for a total of 0).
  virtual void Show(uint64_t completed, uint64_t total) = 0;
  // Takes the bar away until the next Show.
  virtual void Hide() = 0;
};

// Makes the button of the frame `window`; null where the system has none for it.
using TaskbarButtonMaker = std::function<std::unique_ptr<TaskbarButton>(wxWindow* window)>;
// The system's own (TaskbarGage_posix.cpp, TaskbarGage_win.cpp).
std::unique_ptr<TaskbarButton> MakeSystemTaskbarButton(wxWindow* window);

}  // namespace lf

class TaskbarGage {
 public:
  // `maker` is asked once, by Init; an empty one stands for the system's.
  explicit TaskbarGage(lf::TaskbarButtonMaker maker = lf::MakeSystemTaskbarButton);
  ~TaskbarGage();
  TaskbarGage(const TaskbarGage&) = delete;
  TaskbarGage& operator=(const TaskbarGage&) = delete;

  // Once, with the visible frame, before the first progress.
  void Init(wxWindow* window);
  // Shows completed / total; a pair equal to the last one sent sends nothing.
  void SetProgress(uint64_t completed, uint64_t total);
  // Hides the progress. The last pair is kept, so sending it again right after does nothing.
  void Clear();

 private:
  lf::TaskbarButtonMaker maker_;
  uint64_t completed_ = 0;
  uint64_t total_ = 0;
  std::unique_ptr<lf::TaskbarButton> taskbar_;
};
