// Finding the tools the tests drive (zip, python3, locale, ...).
#pragma once

#include <string>

namespace test_support {

// The full path of the executable `name` in a folder of PATH; empty when there is none. Linux
// then tries /usr/sbin, /usr/bin, /sbin and /bin. Windows splits PATH at ";" and tries `name` as
// given, then with ".exe".
std::string FindProgram(const std::string& name);

}  // namespace test_support
