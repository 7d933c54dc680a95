// What the test process holds right now, for tests that check a worker leaves nothing behind.
#pragma once

#include <cstddef>
#include <ostream>

namespace test_support {

struct ProcessResources {
  size_t descriptors = 0;
  size_t threads = 0;

  // Linux: the open descriptors and the threads; Windows: the open handles and the threads.
  static ProcessResources Now();

  bool operator==(const ProcessResources& other) const {
    return descriptors == other.descriptors && threads == other.threads;
  }
};

inline std::ostream& operator<<(std::ostream& out, const ProcessResources& r) {
  return out << r.descriptors << " descriptors, " << r.threads << " threads";
}

}  // namespace test_support
