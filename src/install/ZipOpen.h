// Opening a zip archive with minizip's 64-bit interface, from one file or from numbered
// volumes read back to back without joining them.
#pragma once

#include <string>
#include <vector>

#include <unzip.h>

// Reads `volumes` (opened by their narrow names, for reading only) as one archive. Null on
// failure. Close with unzClose.
unzFile OpenZip(const std::vector<std::string>& volumes);
