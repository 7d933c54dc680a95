// Which names the system lets the program create directly inside a folder.
#pragma once

#include <string>

namespace lf {

// True when `name` (UTF-8) names a file directly inside the folder it is joined to: never the
// folder itself, its parent, a path into another folder, or something the file system cannot
// hold. Everything else is allowed, so a publisher's names reach the disk as they are.
bool IsAllowedFileName(const std::string& name);

}  // namespace lf
