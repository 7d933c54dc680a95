// The taskbar progress on Linux: the desktop's launcher entry signals on a private session bus,
// and nothing at all without a bus.
#include "ui/TaskbarGage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "SessionBus.h"
#include "TempDir.h"

using test_support::LauncherEntryWatcher;
using test_support::PrivateSessionBus;
using test_support::ScopedEnv;
using test_support::TempDir;

namespace {

struct Shown {
  double progress;
  bool visible;
};

class TaskbarLauncherEntryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.Address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(watcher_.Ready());
    frame_ = new wxFrame(nullptr, wxID_ANY, "taskbar");
  }
  void TearDown() override { frame_->Destroy(); }

  // Waits for exactly `expected` to arrive: the last entry of `expected` must be a signal
  // sent after every call that should send nothing, so that order proves the silence.
  void ExpectShown(const std::vector<Shown>& expected) {
    ASSERT_TRUE(watcher_.WaitForCount(expected.size()));
    const auto& updates = watcher_.Updates();
    ASSERT_EQ(updates.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE("signal " + std::to_string(i));
      EXPECT_EQ(updates[i].appUri, "application://lanternfly.desktop");
      EXPECT_DOUBLE_EQ(updates[i].progress.value_or(-1), expected[i].progress);
      EXPECT_EQ(updates[i].visible, std::optional<bool>(expected[i].visible));
    }
  }

  PrivateSessionBus bus_;
  ScopedEnv address_{"DBUS_SESSION_BUS_ADDRESS", bus_.Address()};
  LauncherEntryWatcher watcher_{bus_.Address()};
  wxFrame* frame_ = nullptr;
};

TEST_F(TaskbarLauncherEntryTest, SkipsRepeatsAndKeepsTheLastPairAcrossClear) {
  TaskbarGage gage;
  gage.Init(frame_);
  gage.SetProgress(0, 0);  // the pair it starts with: nothing to send
  gage.SetProgress(10, 100);
  gage.SetProgress(10, 100);
  gage.SetProgress(20, 100);
  gage.SetProgress(20, 200);  // same completed, other total
  gage.Clear();
  gage.SetProgress(20, 200);  // the pair sent last before the clear
  gage.SetProgress(30, 200);
  ExpectShown({{0.1, true}, {0.2, true}, {0.1, true}, {0.1, false}, {0.15, true}});
}

TEST_F(TaskbarLauncherEntryTest, DownloadThenExtractionShowTheirOwnProgress) {
  TaskbarGage gage;
  gage.Init(frame_);
  gage.SetProgress(100, 100);
  gage.Clear();  // download complete
  gage.SetProgress(0, 50);
  gage.SetProgress(50, 50);
  gage.Clear();  // extraction complete
  ExpectShown({{1.0, true}, {1.0, false}, {0.0, true}, {1.0, true}, {1.0, false}});
}

TEST(TaskbarGageWithoutBus, DoesNothing) {
  TempDir dir;
  ScopedEnv noAddress("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path().string());
  TaskbarGage gage;
  gage.Init(nullptr);
  gage.SetProgress(1, 2);
  gage.SetProgress(UINT64_MAX, 0);
  gage.Clear();
}

}  // namespace
