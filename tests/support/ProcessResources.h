// What the test process holds right now, for tests that check a worker leaves nothing behind.
#pragma once

#include <cstddef>
#include <filesystem>
#include <ostream>

namespace test_support {

struct ProcessResources {
  size_t descriptors = 0;
  size_t threads = 0;

  static ProcessResources Now() {
    ProcessResources now;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
      ++now.descriptors;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
      ++now.threads;
    return now;
  }

  bool operator==(const ProcessResources& other) const {
    return descriptors == other.descriptors && threads == other.threads;
  }
};

inline std::ostream& operator<<(std::ostream& out, const ProcessResources& r) {
  return out << r.descriptors << " descriptors, " << r.threads << " threads";
}

}  // namespace test_support
