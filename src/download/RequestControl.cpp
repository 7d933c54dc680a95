/*
 * Sets the deadline and turns it into the wait a request may take before its next look.
 */
#include "download/RequestControl.h"

#include <algorithm>

namespace lf {

RequestControl::RequestControl(Clock::duration budget) { SetDeadline(Clock::now() + budget); }

void RequestControl::SetDeadline(Clock::time_point deadline) {
  deadline_ = deadline;
  hasDeadline_ = true;
}

std::chrono::milliseconds RequestControl::NextWait() const {
  if (!hasDeadline_) return kCheckInterval;
  // Rounded up, so 0.3 ms left gives 1 ms; 250 ms left clamps to 100 ms, a passed deadline to 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
  return std::clamp(left, std::chrono::milliseconds(0), kCheckInterval);
}

}  // namespace lf
