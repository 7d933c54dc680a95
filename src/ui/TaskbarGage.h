// Mirrors the download and extraction progress on the program's taskbar button (on Linux the
// desktop's launcher entry for the program). Where the desktop offers no such thing every
// call does nothing, silently. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace lf {
class LauncherProgress;
}  // namespace lf
class wxWindow;

class TaskbarGage {
 public:
  TaskbarGage();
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
  uint64_t completed_ = 0;
  uint64_t total_ = 0;
  // Not used on Linux: the launcher entry belongs to the application, not to one window.
  wxWindow* window_ = nullptr;
  std::unique_ptr<lf::LauncherProgress> taskbar_;
};
