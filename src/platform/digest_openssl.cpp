/*
 * Computes SHA-1 and wipes memory through OpenSSL; SHA1 signals failure by returning null.
 */
#include "platform/digest.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace lf {

bool Sha1Digest(const void* bytes, size_t count, unsigned char* digest) {
  return SHA1(static_cast<const unsigned char*>(bytes), count, digest) != nullptr;
}

void WipeBytes(void* bytes, size_t count) { OPENSSL_cleanse(bytes, count); }

}  // namespace lf
