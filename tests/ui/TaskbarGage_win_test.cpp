// The taskbar progress on Windows: byte counts as the toolkit's int steps, and the frame's own
// taskbar button (the shell's taskbar list; under wine a stub that shows nothing).
#include <climits>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "ScreenSupport.h"
#include "ui/TaskbarGage.h"
#include "ui/TaskbarGage_win.h"

using lf::MakeSystemTaskbarButton;
using lf::TaskbarSteps;
using lf::ToTaskbarSteps;

namespace {

TEST(TaskbarStepsTest, KeepTheProportionWithinAnInt) {
  const uint64_t big = uint64_t(1) << 40;
  const struct {
    uint64_t completed, total;
    int value, range;
  } cases[] = {
      {0, 100, 0, 100},
      {37, 100, 37, 100},
      {100, 100, 100, 100},
      {150, 100, 100, 100},  // beyond the total: full
      {5, 0, 0, 1},          // no total: an empty bar
      {0, 0, 0, 1},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {1, uint64_t(INT_MAX) + 1, 0, 1 << 30},
      {big / 2, big, 1 << 29, 1 << 30},
      {big / 4 * 3, big, 3 << 28, 1 << 30},
      {UINT64_MAX, UINT64_MAX, INT_MAX, INT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.completed) + " of " + std::to_string(c.total));
    const TaskbarSteps steps = ToTaskbarSteps(c.completed, c.total);
    EXPECT_EQ(steps.value, c.value);
    EXPECT_EQ(steps.range, c.range);
    EXPECT_GE(steps.range, 1);
    EXPECT_LE(steps.value, steps.range);
  }
}

TEST(TaskbarGageOnWindows, DrivesTheFramesOwnTaskbarButton) {
  EXPECT_EQ(MakeSystemTaskbarButton(nullptr), nullptr);
  auto* frame = new wxFrame(nullptr, wxID_ANY, "taskbar");
  frame->Show();
  PumpEvents();
  ASSERT_NE(MakeSystemTaskbarButton(frame), nullptr) << "no taskbar list from the shell";
  {
    TaskbarGage gage;
    gage.Init(frame);
    gage.SetProgress(1, 4);
    gage.SetProgress(uint64_t(3) << 40, uint64_t(4) << 40);
    gage.Clear();
    gage.SetProgress(10, 10);
    PumpEvents();
  }
  // The frame may go first: the gage then has nothing to drive.
  TaskbarGage late;
  late.Init(frame);
  frame->Destroy();
  wxTheApp->ProcessIdle();
  PumpEvents();
  late.SetProgress(1, 2);
  late.Clear();
}

}  // namespace
