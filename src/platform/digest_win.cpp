#include "platform/digest.h"

#include <windows.h>
#include <wincrypt.h>

namespace lf {

// A verify-only context of the AES provider (the one every current Windows has): the digest
// needs no key container.
bool Sha1Digest(const void* bytes, size_t count, unsigned char* digest) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES,
                            CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
    return false;
  HCRYPTHASH hash = 0;
  bool ok = CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash) != FALSE;
  const BYTE* data = static_cast<const BYTE*>(bytes);
  // CryptHashData takes a DWORD count; a 64-bit build may be handed more at once.
  while (ok && count != 0) {
    const DWORD part = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    ok = CryptHashData(hash, data, part, 0) != FALSE;
    data += part;
    count -= part;
  }
  DWORD length = kSha1Size;
  ok = ok && CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0) && length == kSha1Size;
  if (hash) CryptDestroyHash(hash);
  CryptReleaseContext(provider, 0);
  return ok;
}

void WipeBytes(void* bytes, size_t count) { SecureZeroMemory(bytes, count); }

}  // namespace lf
