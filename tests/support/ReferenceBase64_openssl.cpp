/*
 * Base64 of bytes through OpenSSL's EVP_EncodeBlock.
 */
#include "ReferenceBase64.h"

#include <openssl/evp.h>

namespace test_support {

std::string ReferenceBase64(const std::vector<unsigned char>& bytes) {
  // Room for 4 characters per 3 bytes, rounded up, plus the NUL that EVP_EncodeBlock writes: 5
  // bytes need 9, and resize keeps 8.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace test_support
