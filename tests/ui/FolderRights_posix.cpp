/*
 * Removes every write bit from the folder (mode 0555), then checks the denial with an exclusive
 * create of a probe file; if that works, the probe goes and write access returns.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "FolderRights.h"

namespace ui_test {

bool MakeFolderRefuseFiles(const std::string& folder) {
  std::filesystem::create_directories(folder);
  if (chmod(folder.c_str(), 0555) != 0) return false;
  const std::string probe = folder + "/probe";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return true;
  close(fd);
  unlink(probe.c_str());
  LetFolderTakeFiles(folder);
  return false;
}

void LetFolderTakeFiles(const std::string& folder) { chmod(folder.c_str(), 0755); }

}  // namespace ui_test
