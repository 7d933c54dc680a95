/*
 * Checks every folder segment, and the file when the entry names one, against
 * lf::IsAllowedFileName.
 */
#include "install/ZipEntryName.h"

#include "platform/file_names.h"

namespace lf::zip_name {

bool SystemHolds(const EntryPath& path) {
  for (const std::string& folder : path.folders) {
    if (!lf::IsAllowedFileName(folder)) return false;
  }
  return path.file.empty() || lf::IsAllowedFileName(path.file);
}

}  // namespace lf::zip_name
