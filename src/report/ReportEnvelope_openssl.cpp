/*
 * Backs the envelope's SHA-1 digest and byte wiping with OpenSSL's SHA1 and OPENSSL_cleanse.
 */
#include "report/ReportEnvelope.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

bool ReportEnvelope::Sha1(const unsigned char* bytes, size_t count, unsigned char* digest) {
  return SHA1(bytes, count, digest) != nullptr;
}

void ReportEnvelope::Cleanse(unsigned char* bytes, size_t count) { OPENSSL_cleanse(bytes, count); }
