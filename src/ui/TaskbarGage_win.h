// The Windows side of TaskbarGage: the toolkit's taskbar button of the frame counts in int
// steps, byte counts are 64-bit.
#pragma once

#include <cstdint>

namespace lf {

struct TaskbarSteps {
  int value;
  int range;
};

// `completed` of `total` as a value within a range that an int holds, in the same proportion:
// the counts themselves while they fit, else both halved until the total fits. A total of 0 is
// an empty bar (0 of 1); a completed count beyond the total is the full bar.
TaskbarSteps ToTaskbarSteps(uint64_t completed, uint64_t total);

}  // namespace lf
