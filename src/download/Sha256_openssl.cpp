/*
 * OpenSSL EVP backend: one digest context per object, set up for SHA-256 at construction and again
 * after each HexDigest, so one object can hash file after file.
 */
#include "download/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "download/DownloadMessages.h"
#include "gear/text/ByteText.h"
#include "platform/openssl_holders.h"

namespace lf {

struct Sha256::State {
  lf::openssl::DigestContext context{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // A failed allocation leaves a null context, which Reset and Update must never reach.
  if (!state_->context) throw std::runtime_error(download_messages::kNoDigestContext);
  Reset();
}

Sha256::~Sha256() = default;

void Sha256::Reset() {
  if (EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error(download_messages::kDigestInitFailed);
}

void Sha256::Update(const void* data, size_t length) {
  if (length != 0) EVP_DigestUpdate(state_->context.get(), data, length);
}

std::string Sha256::HexDigest() {
  // EVP_MAX_MD_SIZE fits any digest; length receives the real count, 32 for SHA-256.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context.get(), digest, &length);
  std::string text = lf::byte_text::ToHex(digest, length);
  Reset();
  return text;
}

}  // namespace lf
