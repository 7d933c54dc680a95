/*
 * OpenSSL libcrypto implementation of the helper's platform hooks. State holds nothing more than a
 * context flag, the imported RSA key and the raw bytes of the two derived keys plus the IV. The
 * cipher and HMAC are built afresh on each SealChecked from those bytes. Key bytes and the IV are
 * wiped with OPENSSL_cleanse when destroyed, and the destructor runs Forget so they are wiped on
 * destruction too. Each hook reports a failure as its fixed text followed by the reasons drained
 * from OpenSSL's error queue.
 */
#include "report/CCryptoAPIHelper.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/openssl_holders.h"
#include "report/CryptoMessages.h"

using namespace crypto_messages;

namespace {

uint32_t ReadLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Maps a derived key's length to the matching AES-CBC cipher; only 16, 24 and 32 can reach it,
// since every key-taking path checks ValidKeyLength.
const EVP_CIPHER* CbcCipher(size_t keyLength) {
  switch (keyLength) {
    case 16:
      return EVP_aes_128_cbc();
    case 24:
      return EVP_aes_192_cbc();
    case 32:
      return EVP_aes_256_cbc();
    default:
      return nullptr;
  }
}

// OpenSSL's own reasons follow the fixed report as extra lines, so that a failure inside the
// library keeps its text.
void ReportOpenSslErrors(const std::function<void(const wxString&)>& report) {
  // Drains the whole thread error queue, so later failures do not show older reasons;
  // ERR_error_string_n truncates each reason to the 256-byte buffer.
  unsigned long code;
  while ((code = ERR_get_error()) != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    report(wxString::FromUTF8(text));
  }
}

}  // namespace

// OpenSSL-side key material; created in the constructor and never replaced, so state_ is never
// null.
struct CCryptoAPIHelper::State {
  struct DerivedKey {
    // Set only after a complete derivation; the destroy functions reset it together with the wiped
    // bytes.
    bool valid = false;
    std::vector<unsigned char> bytes;
  };

  // The context is only this flag; no OpenSSL object stays open between calls.
  bool provider = false;
  lf::openssl::Key importedKey;
  DerivedKey encryptionKey;
  DerivedKey authenticationKey;
  // IV for the next Encrypt; it is wiped together with the encryption key.
  unsigned char iv[kIvSize] = {};
};

CCryptoAPIHelper::CCryptoAPIHelper(int options)
    : state_(std::make_unique<State>()), options_(options) {}

CCryptoAPIHelper::~CCryptoAPIHelper() { Forget(); }

// Linux has no system last-error value, so nothing is published.
void CCryptoAPIHelper::PublishLastError() {}

void CCryptoAPIHelper::DefaultReport(const wxString& line) {
  std::fprintf(stderr, "%s\n", static_cast<const char*>(line.utf8_str()));
}

bool CCryptoAPIHelper::HasContext() const { return state_->provider; }
bool CCryptoAPIHelper::HasImportedKey() const { return state_->importedKey != nullptr; }
bool CCryptoAPIHelper::HasEncryptionKey() const { return state_->encryptionKey.valid; }
bool CCryptoAPIHelper::HasAuthenticationKey() const { return state_->authenticationKey.valid; }

// The fetched objects serve only as a probe and are freed at the end of this scope.
bool CCryptoAPIHelper::OpenContext(const wxString& /*containerName*/) {
  // The context stands for the algorithms the envelope needs: make sure the library offers
  // them before claiming one.
  const lf::openssl::Digest sha1(EVP_MD_fetch(nullptr, "SHA1", nullptr));
  const lf::openssl::Cipher aes(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr));
  const lf::openssl::KeyContext rsa(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  const bool available = sha1 && aes && rsa;
  if (!available) {
    ReportError(kAcquireFailed, kBadProvider);
    ReportOpenSslErrors([this](const wxString& text) { Report(text); });
    return false;
  }
  state_->provider = true;
  // Only one provider exists here, so the index is always 0 after a success.
  providerIndex_ = 0;
  return true;
}

// `flags` are ignored and the release always succeeds; afterwards HasContext is false and every
// key is gone.
bool CCryptoAPIHelper::ReleaseContext(int /*flags*/) {
  DestroyEncryptionKey();
  DestroyAuthenticationKey();
  DropImportedKey();
  state_->provider = false;
  return true;
}

void CCryptoAPIHelper::DestroyEncryptionKey() {
  State::DerivedKey& key = state_->encryptionKey;
  if (!key.valid) return;
  OPENSSL_cleanse(key.bytes.data(), key.bytes.size());
  key = State::DerivedKey{};
  // The IV goes with the encryption key, so SetIv must follow a new SetKey; nothing is wiped when
  // no key was set.
  OPENSSL_cleanse(state_->iv, sizeof state_->iv);
  ivSet_ = false;
}

void CCryptoAPIHelper::DestroyAuthenticationKey() {
  State::DerivedKey& key = state_->authenticationKey;
  if (!key.valid) return;
  OPENSSL_cleanse(key.bytes.data(), key.bytes.size());
  key = State::DerivedKey{};
  // Clears ivSet_ as well, so losing either key blocks Encrypt until the IV is set again.
  ivSet_ = false;
}

void CCryptoAPIHelper::DropImportedKey() { state_->importedKey.reset(); }

bool CCryptoAPIHelper::ImportCheckedBlob(const unsigned char* blob, size_t /*length*/) {
  // Behind the checked headers: bit length, exponent, then the modulus.
  const size_t modulusSize = ReadLe32(blob + 12) / 8;
  const uint32_t exponent = ReadLe32(blob + 16);
  const unsigned char* modulus = blob + 20;

  // BN_lebin2bn reads the modulus in the blob's little-endian order.
  lf::openssl::Bignum n(BN_lebin2bn(modulus, static_cast<int>(modulusSize), nullptr));
  lf::openssl::Bignum e(BN_new());
  lf::openssl::ParamBuilder build(OSSL_PARAM_BLD_new());
  auto reportLibrary = [this](const wxString& text) { Report(text); };
  if (!n || !e || !build || !BN_set_word(e.get(), exponent) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
    // Failure to build the number or parameter objects is reported as kNoMemory, failure to make
    // the key from them as kFail.
    ReportError(kImportFailed, kNoMemory);
    ReportOpenSslErrors(reportLibrary);
    return false;
  }
  lf::openssl::Params params(OSSL_PARAM_BLD_to_param(build.get()));
  lf::openssl::KeyContext ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    ReportError(kImportFailed, kFail);
    ReportOpenSslErrors(reportLibrary);
    return false;
  }
  // Ownership of `key` passes to the holder only on success.
  state_->importedKey.reset(key);
  return true;
}

bool CCryptoAPIHelper::WrapWithImportedKey(const unsigned char* plaintext, size_t length,
                                           std::vector<unsigned char>& out) {
  // For RSA-1024 this is 128, which is both the output size and the upper bound for the input.
  const int modulusBytes = EVP_PKEY_get_size(state_->importedKey.get());
  if (modulusBytes <= 0) {
    ReportError(kEncryptSizeFailed, kBadKey);
    return false;
  }
  const size_t size = static_cast<size_t>(modulusBytes);
  // Oversized input or a null pointer with data is refused without any report.
  if (length > size || (length > 0 && !plaintext)) return false;

  lf::openssl::KeyContext ctx(EVP_PKEY_CTX_new(state_->importedKey.get(), nullptr));
  std::vector<unsigned char> wrapped(size);
  size_t wrappedLength = size;
  // Gives EVP_PKEY_encrypt a non-null pointer when the input is empty.
  static const unsigned char kNothing = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_encrypt(ctx.get(), wrapped.data(), &wrappedLength, plaintext ? plaintext : &kNothing,
                       length) <= 0) {
    // PKCS #1 v1.5 leaves room for at most size - 11 bytes.
    ReportError(kEncryptFailed, length + 11 > size ? kBadLen : kFail);
    ReportOpenSslErrors([this](const wxString& text) { Report(text); });
    return false;
  }
  wrapped.resize(wrappedLength);
  // The receiving side expects the little-endian order of the platform this format comes from.
  out.assign(wrapped.rbegin(), wrapped.rend());
  return true;
}

bool CCryptoAPIHelper::DeriveSessionKey(SessionKey which, const unsigned char* key,
                                        size_t keyLength, const unsigned char* label,
                                        size_t labelLength) {
  State::DerivedKey& slot =
      which == SessionKey::kEncryption ? state_->encryptionKey : state_->authenticationKey;
  // Goes through the public DeriveKey, which repeats the context, key and label checks; `valid` is
  // set only when the bytes arrived.
  if (!DeriveKey(key, keyLength, label, labelLength, slot.bytes)) return false;
  slot.valid = true;
  return true;
}

// The cipher mode is chosen at each Encrypt.
bool CCryptoAPIHelper::PrepareEncryptionKey() { return true; }

bool CCryptoAPIHelper::DeriveKeyBytes(const unsigned char* key, size_t keyLength,
                                      const unsigned char* label, size_t labelLength,
                                      std::vector<unsigned char>& out) {
  // The label length is hashed as four bytes, so longer labels cannot be encoded.
  if (labelLength > UINT32_MAX) return Report(kDeriveHashLabelSize), false;

  lf::openssl::DigestContext hash(EVP_MD_CTX_new());
  if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha1(), nullptr) != 1)
    return Report(kDeriveNoHash), false;
  if (EVP_DigestUpdate(hash.get(), key, keyLength) != 1) return Report(kDeriveHashMaster), false;
  const uint32_t size = static_cast<uint32_t>(labelLength);
  // Example: the label "encryption" with its zero byte is 11 bytes long, which is hashed as 0B 00
  // 00 00.
  const unsigned char sizeBytes[4] = {
      static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
      static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
  if (EVP_DigestUpdate(hash.get(), sizeBytes, sizeof sizeBytes) != 1)
    return Report(kDeriveHashLabelSize), false;
  if (EVP_DigestUpdate(hash.get(), label, labelLength) != 1) return Report(kDeriveHashLabel), false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_DigestFinal_ex(hash.get(), digest, &digestLength) != 1 || digestLength != 20)
    return Report(kDeriveKey), false;

  unsigned char expanded[40];
  // Each pass puts the 20-byte digest over a 64-byte pad and hashes it, filling 20 of the 40
  // bytes; a 32-byte key takes all of the first half and 12 bytes of the second.
  for (int half = 0; half < 2; ++half) {
    unsigned char block[64];
    std::memset(block, half == 0 ? 0x36 : 0x5C, sizeof block);
    for (unsigned i = 0; i < digestLength; ++i) block[i] ^= digest[i];
    unsigned int length = 0;
    if (EVP_Digest(block, sizeof block, expanded + 20 * half, &length, EVP_sha1(), nullptr) != 1)
      return Report(kDeriveKey), false;
    OPENSSL_cleanse(block, sizeof block);
  }
  // keyLength is at most 32, so this always stays within the 40 expanded bytes.
  out.assign(expanded, expanded + keyLength);
  OPENSSL_cleanse(expanded, sizeof expanded);
  OPENSSL_cleanse(digest, sizeof digest);
  return true;
}

bool CCryptoAPIHelper::UseIv(const unsigned char* iv) {
  // The length was checked by SetIv, so exactly kIvSize bytes are copied.
  std::memcpy(state_->iv, iv, kIvSize);
  return true;
}

bool CCryptoAPIHelper::SealChecked(unsigned char* buffer, size_t plaintextLength, size_t needed,
                                   size_t& resultLength) {
  const State::DerivedKey& authentication = state_->authenticationKey;
  const State::DerivedKey& encryption = state_->encryptionKey;
  auto reportLibrary = [this](const wxString& text) { Report(text); };

  // The HMAC is taken over the plaintext before the buffer is overwritten with the ciphertext;
  // reversing the order would authenticate ciphertext bytes instead.
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  if (!HMAC(EVP_sha1(), authentication.bytes.data(), static_cast<int>(authentication.bytes.size()),
            buffer, plaintextLength, mac, &macLength)) {
    KeepLastError(kFail);
    Report(kEncrypt1HmacSet);
    ReportOpenSslErrors(reportLibrary);
    return false;
  }

  lf::openssl::CipherContext ctx(EVP_CIPHER_CTX_new());
  // needed minus the HMAC is the rounded length plus one block, which is exactly the most that CBC
  // with PKCS #7 padding can write.
  std::vector<unsigned char> cipherText(needed - kHmacSize);
  int updated = 0;
  int finished = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), CbcCipher(encryption.bytes.size()), nullptr,
                                      encryption.bytes.data(), state_->iv) == 1;
  // EVP_EncryptUpdate takes an int length: feed large inputs in pieces.
  size_t done = 0;
  while (ok && done < plaintextLength) {
    const size_t piece = std::min<size_t>(plaintextLength - done, 1 << 30);
    int written = 0;
    ok = EVP_EncryptUpdate(ctx.get(), cipherText.data() + updated, &written, buffer + done,
                           static_cast<int>(piece)) == 1;
    updated += written;
    done += piece;
  }
  // The final call writes the padding block; for 30 plaintext bytes updated is 16 and finished is
  // 16.
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), cipherText.data() + updated, &finished) == 1;
  if (!ok) {
    KeepLastError(kFail);
    ReportError(kEncrypt1Failed, kFail);
    ReportOpenSslErrors(reportLibrary);
    return false;
  }
  const size_t cipherLength = static_cast<size_t>(updated) + static_cast<size_t>(finished);
  // SHA-1 always yields 20 bytes, so this checks the MAC before it is copied into a slot of that
  // size.
  if (macLength != kHmacSize) {
    KeepLastError(kBadHash);
    return Report(kEncrypt1HmacSize), false;
  }
  // EncryptAllowed proved bufferSize covers `needed`, which is cipherLength plus the 20 HMAC
  // bytes.
  std::memcpy(buffer, cipherText.data(), cipherLength);
  std::memcpy(buffer + cipherLength, mac, kHmacSize);
  resultLength = cipherLength + kHmacSize;
  return true;
}
