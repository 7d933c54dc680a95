// The system's SHA-1, for the instance key and the report message key, and the wiping of key
// bytes that the compiler may not drop. OpenSSL on Linux, CryptoAPI on Windows.
#pragma once

#include <cstddef>

namespace lf {

inline constexpr size_t kSha1Size = 20;

// The SHA-1 digest of `count` bytes into `digest` (kSha1Size bytes); false when the system
// cannot compute it.
bool Sha1Digest(const void* bytes, size_t count, unsigned char* digest);

// Overwrites `count` bytes with zeros, also when they are never read again.
void WipeBytes(void* bytes, size_t count);

}  // namespace lf
