// The file name (without its folder) of an open descriptor, for tests that record which file a
// call was made on.
#pragma once

#include <string>

namespace test_support {

std::string DescriptorName(int fd);

}  // namespace test_support
