// Opening a zip archive with minizip's 64-bit interface, from one file or from numbered
// volumes read back to back without joining them.
#pragma once

#include <string>
#include <vector>

#include <unzip.h>

// Reads `volumes` as one archive (a single file: fopen-based file functions, shared for
// reading). Null on failure. Close with unzClose.
unzFile OpenZip(const std::vector<std::string>& volumes);
