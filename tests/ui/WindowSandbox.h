// The fixture of the window tests that leave files behind: a scratch folder, `sandbox_`. On
// Linux it is also where the user's folders are while the test runs (HOME and XDG_* point into
// it, as in test_support::SandboxTest), so that the download folder, the desktop shortcut and
// WebKit's caches land there. Windows reads its known folders from the registry, not from the
// environment: they stay the user's, and a test removes what it leaves there itself.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"

namespace ui_test {

class WindowSandboxTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  test_support::TempDir sandbox_;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace ui_test
