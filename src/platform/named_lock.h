// A machine-wide lock identified by a name: held by at most one process at a time, across
// users, and released by the system when its holder exits or crashes.
#pragma once

#include <cstdint>
#include <string>

namespace lf {

class NamedLock {
 public:
  NamedLock() = default;
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // Takes the lock of `name`, releasing any lock held before. False when another process (or
  // another NamedLock of this one) holds it.
  bool Acquire(const std::string& name);
  void Release();
  bool Held() const { return handle_ != kNone; }

 private:
  // Linux: a socket descriptor; Windows: a mutex handle. Wide enough for either.
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

}  // namespace lf
