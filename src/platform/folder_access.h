// Whether the program can make files in a folder: the check before a download goes there.
#pragma once

#include <string>

namespace lf {

// True when `folder` (a path as the platform layer takes it: UTF-8 on Windows, where "\" and
// "/" both separate) is a folder in which the running program can create files. Linux asks the
// system (access(2) for writing and searching, which knows ACLs and read-only mounts). Windows'
// own access check knows nothing of ACLs, so a hidden probe file is created in the folder and
// is gone again when the call returns.
bool CanWriteInFolder(const std::string& folder);

}  // namespace lf
