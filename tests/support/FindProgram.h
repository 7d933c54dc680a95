// Finding the tools the tests drive (zip, python3, locale, ...).
#pragma once

#include <string>

namespace test_support {

// The full path of the executable `name` in a folder of PATH, then of /usr/sbin, /usr/bin, /sbin
// and /bin; empty when there is none.
std::string FindProgram(const std::string& name);

}  // namespace test_support
