#include <cstdint>
#include <memory>
#include <utility>

#include "platform/launcher_progress.h"
#include "ui/TaskbarGage.h"

namespace lf {

namespace {

double Fraction(uint64_t completed, uint64_t total) {
  return total == 0 ? 0.0 : static_cast<double>(completed) / static_cast<double>(total);
}

// The launcher entry belongs to the application, not to one window.
class LauncherEntryButton : public TaskbarButton {
 public:
  explicit LauncherEntryButton(std::unique_ptr<LauncherProgress> progress)
      : progress_(std::move(progress)) {}

  void Show(uint64_t completed, uint64_t total) override {
    shown_ = Fraction(completed, total);
    progress_->Update(shown_, true);
  }
  // The value stays as it was so that a dock does not animate the bar to empty first.
  void Hide() override { progress_->Update(shown_, false); }

 private:
  std::unique_ptr<LauncherProgress> progress_;
  double shown_ = 0.0;
};

}  // namespace

std::unique_ptr<TaskbarButton> MakeSystemTaskbarButton(wxWindow*) {
  auto progress = std::make_unique<LauncherProgress>(kDesktopFileId);
  if (!progress->Available()) return nullptr;
  return std::make_unique<LauncherEntryButton>(std::move(progress));
}

}  // namespace lf
