/*
 * Resolves the descriptor through its /proc/self/fd link and returns the last path component, or
 * an empty string when the link can't be read.
 */
#include "DescriptorName.h"

#include <filesystem>
#include <system_error>

namespace test_support {

std::string DescriptorName(int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error)
      .filename()
      .string();
}

}  // namespace test_support
