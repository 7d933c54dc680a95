// A folder that refuses new files, for the tests of the download folder check.
#pragma once

#include <string>

namespace ui_test {

// Makes `folder` (and its parents) and takes away the right to create files in it. True only
// when a file really cannot be created there afterwards: false as root on Linux, and under
// wine, which keeps no access control lists.
bool MakeFolderRefuseFiles(const std::string& folder);
// Gives the right back, so that the folder can be removed.
void LetFolderTakeFiles(const std::string& folder);

}  // namespace ui_test
