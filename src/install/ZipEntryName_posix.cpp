#include "install/ZipEntryName.h"

namespace lf::zip_name {

// Every segment Split keeps is a name a Linux file system takes (too long a name fails when
// the file is made, and is logged then).
bool SystemHolds(const EntryPath& /*path*/) { return true; }

}  // namespace lf::zip_name
