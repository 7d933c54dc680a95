#include "platform/named_lock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace lf {

// The lock is a UNIX socket bound to a name in the abstract namespace: visible to every user
// of the machine, owned by no file that could be left behind, and unbound by the kernel the
// moment the last descriptor closes, so a crashed holder never blocks the next start.
// The descriptor is close-on-exec so that programs we start do not inherit the lock.
NamedLock::~NamedLock() { Release(); }

bool NamedLock::Acquire(const std::string& name) {
  Release();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const size_t maxName = sizeof(addr.sun_path) - 1;  // first byte 0 marks the abstract namespace
  if (name.empty() || name.size() > maxName) return false;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

void NamedLock::Release() {
  if (handle_ != kNone) {
    close(static_cast<int>(handle_));
    handle_ = kNone;
  }
}

}  // namespace lf
