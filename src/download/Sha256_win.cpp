#include "download/Sha256.h"

#include <windows.h>
#include <wincrypt.h>

#include <stdexcept>

#include "download/DownloadMessages.h"
#include "gear/text/ByteText.h"

namespace lf {

// One verify-only context of the AES provider (the one that has SHA-256) per digest; a hash
// object is single-use, so Reset makes a new one.
struct Sha256::State {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;

  ~State() {
    if (hash) CryptDestroyHash(hash);
    if (provider) CryptReleaseContext(provider, 0);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!CryptAcquireContextW(&state_->provider, nullptr, nullptr, PROV_RSA_AES,
                            CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    state_->provider = 0;
    throw std::runtime_error(download_messages::kNoDigestContext);
  }
  Reset();
}

Sha256::~Sha256() = default;

void Sha256::Reset() {
  if (state_->hash) CryptDestroyHash(state_->hash);
  state_->hash = 0;
  if (!CryptCreateHash(state_->provider, CALG_SHA_256, 0, 0, &state_->hash)) {
    state_->hash = 0;
    throw std::runtime_error(download_messages::kDigestInitFailed);
  }
}

void Sha256::Update(const void* data, size_t length) {
  const auto* bytes = static_cast<const BYTE*>(data);
  // CryptHashData takes a DWORD count; a 64-bit build may be handed more at once.
  while (length != 0) {
    const DWORD part = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    CryptHashData(state_->hash, bytes, part, 0);
    bytes += part;
    length -= part;
  }
}

std::string Sha256::HexDigest() {
  BYTE digest[32];
  DWORD length = sizeof digest;
  std::string text;
  if (CryptGetHashParam(state_->hash, HP_HASHVAL, digest, &length, 0))
    text = lf::byte_text::ToHex(digest, length);
  Reset();
  return text;
}

}  // namespace lf
