#include "download/Sha256.h"

#include <openssl/evp.h>

#include <cctype>
#include <stdexcept>

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (!state_->context) throw std::runtime_error("sha256: no digest context");
  Reset();
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

void Sha256::Reset() {
  if (EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("sha256: digest init failed");
}

void Sha256::Update(const void* data, size_t length) {
  if (length != 0) EVP_DigestUpdate(state_->context, data, length);
}

std::string Sha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 15]);
  }
  Reset();
  return text;
}

bool Sha256::IsHexDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}
