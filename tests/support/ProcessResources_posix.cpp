/*
 * Counts the entries of the /proc/self folders to take a snapshot of open descriptors and live
 * threads.
 */
#include "ProcessResources.h"

#include <filesystem>
#include <system_error>

namespace test_support {

namespace {

size_t EntriesOf(const char* folder) {
  size_t count = 0;
  std::error_code error;
  // An unreadable folder or a failed step stops the count at what was seen so far, without
  // throwing.
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++count;
  return count;
}

}  // namespace

ProcessResources ProcessResources::Now() {
  ProcessResources now;
  now.descriptors = EntriesOf("/proc/self/fd");
  now.threads = EntriesOf("/proc/self/task");
  return now;
}

}  // namespace test_support
