// UTF-8 and UTF-16 for the Windows side of the test support: texts cross our interfaces as
// UTF-8 and the system's W functions take UTF-16. Windows build only.
#pragma once

#include <string>

namespace test_support {

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

}  // namespace test_support
