/*
 * Checks, through stat and access(2), whether a folder exists and the running process may create
 * files in it.
 */
#include "platform/folder_access.h"

#include <sys/stat.h>
#include <unistd.h>

namespace lf {

bool CanWriteInFolder(const std::string& folder) {
  struct stat info {};
  if (folder.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace lf
