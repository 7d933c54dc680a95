/*
 * Walks the colon-separated PATH, then four fixed system folders, and returns the first
 * folder/name that this process may execute.
 */
#include "FindProgram.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace test_support {

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string folders = std::string(path ? path : "") + ":/usr/sbin:/usr/bin:/sbin:/bin";
  size_t start = 0;
  // The test is start <= size so that the segment after the last colon is still visited; start
  // then passes size and the loop ends.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::filesystem::path candidate =
        std::filesystem::path(folders.substr(start, end - start)) / name;
    // An empty segment, as in "a::b" or a leading colon, is skipped instead of being read as the
    // current folder.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::string();
}

}  // namespace test_support
