#include "ReferenceBase64.h"

#include <windows.h>
#include <wincrypt.h>

namespace test_support {

std::string ReferenceBase64(const std::vector<unsigned char>& bytes) {
  // CryptoAPI refuses an empty input; its base64 of nothing is nothing.
  if (bytes.empty()) return {};
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  const DWORD size = static_cast<DWORD>(bytes.size());
  DWORD length = 0;
  if (!CryptBinaryToStringA(bytes.data(), size, flags, nullptr, &length)) return "(failed)";
  std::string text(length, '\0');
  if (!CryptBinaryToStringA(bytes.data(), size, flags, text.data(), &length)) return "(failed)";
  text.resize(length);
  return text;
}

}  // namespace test_support
