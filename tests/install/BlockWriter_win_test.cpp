// The descriptors of the block writer's cases on Windows: the C runtime's, as the extraction
// folder hands them over.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <string>

#include "TempDir.h"
#include "platform/file_access.h"

namespace block_writer_test {

int Create(const std::string& path) {
  return _wopen(lf::PathOf(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                _S_IREAD | _S_IWRITE);
}

// No device here is always full; a write to a file opened for reading fails every time.
int AlwaysFailing(const test_support::TempDir& dir) {
  const std::string path = dir.Write("read-only-open", "");
  return lf::OpenForReading(path);
}

bool IsOpen(int fd) { return _get_osfhandle(fd) != -1; }

}  // namespace block_writer_test
