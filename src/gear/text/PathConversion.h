// The conversion between wide file names and the narrow form that our platform layer takes: the
// file system's bytes on Linux, UTF-8 on Windows (whose file names are wide: the platform layer
// widens the UTF-8 again and calls the wide functions, so no name is lost to the ANSI code page).
#pragma once

#include <wx/strconv.h>

namespace lf::narrow_text {

const wxMBConv& PathConversion();

}  // namespace lf::narrow_text
