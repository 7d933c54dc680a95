// Polls a condition until it holds or a deadline passes; tests wait with this, never sleep.
#pragma once

#include <chrono>
#include <functional>

namespace test_support {

bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(10),
             std::chrono::milliseconds interval = std::chrono::milliseconds(10));

}  // namespace test_support
