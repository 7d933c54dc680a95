// The descriptors of the block writer's cases on Linux.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "TempDir.h"

namespace block_writer_test {

int Create(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

int AlwaysFailing(const test_support::TempDir& /*dir*/) { return ::open("/dev/full", O_WRONLY); }

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

}  // namespace block_writer_test
