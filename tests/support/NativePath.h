// Paths that the tests write with "/" in the form the system writes them ("\" on Windows), for
// comparing with the paths the program makes.
#pragma once

#include <algorithm>
#include <string>

#include <wx/filefn.h>

namespace test_support {

inline std::string NativePath(std::string path) {
  std::replace(path.begin(), path.end(), '/', static_cast<char>(wxFILE_SEP_PATH));
  return path;
}

}  // namespace test_support
