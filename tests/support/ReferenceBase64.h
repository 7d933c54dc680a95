// An independent base64 encoder (the system's cryptography library) that our own must match.
#pragma once

#include <string>
#include <vector>

namespace test_support {

std::string ReferenceBase64(const std::vector<unsigned char>& bytes);

}  // namespace test_support
