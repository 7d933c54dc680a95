/*
 * Uses the kernel thread id; a thread counts as gone once /proc/self/task no longer lists it.
 */
#include "platform/system_thread.h"

#include <unistd.h>

#include <string>

namespace lf {

uint64_t CurrentSystemThread() { return static_cast<uint64_t>(::gettid()); }

bool SystemThreadGone(uint64_t id) {
  return ::access(("/proc/self/task/" + std::to_string(id)).c_str(), F_OK) != 0;
}

}  // namespace lf
