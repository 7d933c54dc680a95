#include "report/ReportEnvelope.h"

#include <windows.h>
#include <wincrypt.h>

// A verify-only context of the AES provider for the one digest: it holds no key container, so
// the message key's digest needs nothing from the cipher's context.
bool ReportEnvelope::Sha1(const unsigned char* bytes, size_t count, unsigned char* digest) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES,
                            CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
    return false;
  HCRYPTHASH hash = 0;
  bool ok = CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash) != FALSE;
  // CryptHashData takes a DWORD count; a 64-bit build may be handed more at once.
  while (ok && count != 0) {
    const DWORD part = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    ok = CryptHashData(hash, bytes, part, 0) != FALSE;
    bytes += part;
    count -= part;
  }
  DWORD length = 20;
  ok = ok && CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0) && length == 20;
  if (hash) CryptDestroyHash(hash);
  CryptReleaseContext(provider, 0);
  return ok;
}

void ReportEnvelope::Cleanse(unsigned char* bytes, size_t count) { SecureZeroMemory(bytes, count); }
