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

#include "gear/log/LogLine.h"
#include "report/CryptoMessages.h"

using namespace crypto_messages;

namespace {

thread_local uint32_t lastError = 0;

constexpr size_t kReportLimit = 1280;
constexpr size_t kBlockSize = 16;

// PUBLICKEYBLOB layout: blob header (type, version, reserved, algorithm) then the RSA
// public-key header (magic, bit length, exponent), then the modulus.
constexpr unsigned char kPublicKeyBlob = 0x06;
constexpr unsigned char kBlobVersion = 0x02;
constexpr uint32_t kAlgRsaKeyExchange = 0xA400;
constexpr uint32_t kRsa1Magic = 0x31415352;  // "RSA1"
constexpr size_t kBlobHeaderSize = 20;
constexpr uint32_t kMinModulusBits = 384;
constexpr uint32_t kMaxModulusBits = 16384;

uint32_t ReadLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool ValidKeyLength(size_t length) { return length == 16 || length == 24 || length == 32; }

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

struct NamedCode {
  uint32_t code;
  const char* name;
};

constexpr NamedCode kErrorNames[] = {
    {5, "ERROR_ACCESS_DENIED"},
    {6, "ERROR_INVALID_HANDLE"},
    {55, "ERROR_DEV_NOT_EXIST"},
    {87, "ERROR_INVALID_PARAMETER"},
    {234, "ERROR_MORE_DATA"},
    {1008, "ERROR_NO_TOKEN"},
    {0x80090001, "NTE_BAD_UID"},
    {0x80090002, "NTE_BAD_HASH"},
    {0x80090003, "NTE_BAD_KEY"},
    {0x80090004, "NTE_BAD_LEN"},
    {0x80090005, "NTE_BAD_DATA"},
    {0x80090007, "NTE_BAD_VER"},
    {0x80090008, "NTE_BAD_ALGID"},
    {0x80090009, "NTE_BAD_FLAGS"},
    {0x8009000A, "NTE_BAD_TYPE"},
    {0x8009000B, "NTE_BAD_KEY_STATE"},
    {0x8009000C, "NTE_BAD_HASH_STATE"},
    {0x8009000D, "NTE_NO_KEY"},
    {0x8009000E, "NTE_NO_MEMORY"},
    {0x8009000F, "NTE_EXISTS"},
    {0x80090010, "NTE_PERM"},
    {0x80090011, "NTE_NOT_FOUND"},
    {0x80090012, "NTE_DOUBLE_ENCRYPT"},
    {0x80090013, "NTE_BAD_PROVIDER"},
    {0x80090014, "NTE_BAD_PROV_TYPE"},
    {0x80090016, "NTE_BAD_KEYSET"},
    {0x80090017, "NTE_PROV_TYPE_NOT_DEF"},
    {0x80090018, "NTE_PROV_TYPE_ENTRY_BAD"},
    {0x80090019, "NTE_KEYSET_NOT_DEF"},
    {0x8009001A, "NTE_KEYSET_ENTRY_BAD"},
    {0x8009001F, "NTE_BAD_KEYSET_PARAM"},
    {0x80090020, "NTE_FAIL"},
    {0x80090021, "NTE_SYS_ERR"},
    {0x80090022, "NTE_SILENT_CONTEXT"},
    {0x80090025, "NTE_FIXEDPARAMETER"},
    {0x80090026, "NTE_INVALID_HANDLE"},
    {0x80090027, "NTE_INVALID_PARAMETER"},
    {0x80090028, "NTE_BUFFER_TOO_SMALL"},
    {0x8009002B, "NTE_BUFFERS_OVERLAP"},
    {0x8009002C, "NTE_DECRYPTION_FAILURE"},
    {0x8009002D, "NTE_INTERNAL_ERROR"},
};

}  // namespace

CCryptoAPIHelper::CCryptoAPIHelper(int options) : options_(options) {}

CCryptoAPIHelper::~CCryptoAPIHelper() {
  ReleaseContext(0);
  providerIndex_ = -1;
  containerName_.reset();
  ivSet_ = false;
}

uint32_t CCryptoAPIHelper::LastError() { return lastError; }

const char* CCryptoAPIHelper::ErrorName(uint32_t code) {
  for (const NamedCode& entry : kErrorNames)
    if (entry.code == code) return entry.name;
  return "Unknown";
}

void CCryptoAPIHelper::Report(const wxString& text) const {
  const wxString line = text.Left(kReportLimit);
  if (sink_) {
    sink_(line);
    return;
  }
  std::fprintf(stderr, "%s\n", static_cast<const char*>(line.utf8_str()));
}

void CCryptoAPIHelper::ReportError(const char* text, uint32_t code) const {
  Report(wxString::Format(text, ErrorName(code), code));
}

// Only inside a catch block; throws nothing, so that no failure leaves an operation.
void CCryptoAPIHelper::ReportCaught(const char* operation) const noexcept {
  try {
    Report(wxString::Format(kCaught, operation, lf::log_line::CaughtText()));
  } catch (...) {
    // The report itself failed (out of memory): the false result is all that is left.
  }
}

// OpenSSL's own reasons follow the fixed report as extra lines, so that a failure inside the
// library keeps its text.
void CCryptoAPIHelper::ReportOpenSslErrors() const {
  unsigned long code;
  while ((code = ERR_get_error()) != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    Report(wxString::FromUTF8(text));
  }
}

bool CCryptoAPIHelper::AcquireContext(const wxString& containerName) {
  try {
    ReleaseContext(0);
    providerIndex_ = -1;
    containerName_.reset();
    ivSet_ = false;

    // The context stands for the algorithms the envelope needs: make sure the library offers
    // them before claiming one.
    const lf::openssl::Digest sha1(EVP_MD_fetch(nullptr, "SHA1", nullptr));
    const lf::openssl::Cipher aes(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr));
    const lf::openssl::KeyContext rsa(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    const bool available = sha1 && aes && rsa;
    if (!available) {
      ReportError(kAcquireFailed, kBadProvider);
      ReportOpenSslErrors();
      return false;
    }
    provider_ = true;
    providerIndex_ = 0;
    containerName_ = containerName;
    return provider_;
  } catch (...) {
    ReportCaught(kOperationAcquireContext);
    return false;
  }
}

bool CCryptoAPIHelper::ReleaseContext(int /*flags*/) {
  DestroyEncryptionKey();
  DestroyAuthenticationKey();
  importedKey_.reset();
  provider_ = false;
  return true;
}

void CCryptoAPIHelper::DestroyEncryptionKey() {
  if (!encryptionKey_.valid) return;
  OPENSSL_cleanse(encryptionKey_.bytes.data(), encryptionKey_.bytes.size());
  encryptionKey_ = DerivedKey{};
  OPENSSL_cleanse(iv_, sizeof iv_);
  ivSet_ = false;
}

void CCryptoAPIHelper::DestroyAuthenticationKey() {
  if (!authenticationKey_.valid) return;
  OPENSSL_cleanse(authenticationKey_.bytes.data(), authenticationKey_.bytes.size());
  authenticationKey_ = DerivedKey{};
  ivSet_ = false;
}

bool CCryptoAPIHelper::ImportKey(const unsigned char* blob, size_t length) {
  try {
    if (!provider_) return false;
    importedKey_.reset();

    auto refuse = [this](uint32_t code) {
      ReportError(kImportFailed, code);
      return false;
    };
    if (!blob || length < kBlobHeaderSize) return refuse(kBadLen);
    if (blob[0] != kPublicKeyBlob) return refuse(kBadType);
    if (blob[1] != kBlobVersion) return refuse(kBadVer);
    if (blob[2] != 0 || blob[3] != 0) return refuse(kBadData);
    if (ReadLe32(blob + 4) != kAlgRsaKeyExchange) return refuse(kBadAlgId);
    if (ReadLe32(blob + 8) != kRsa1Magic) return refuse(kBadData);
    const uint32_t bits = ReadLe32(blob + 12);
    if (bits < kMinModulusBits || bits > kMaxModulusBits || bits % 8 != 0) return refuse(kBadData);
    const size_t modulusSize = bits / 8;
    if (length != kBlobHeaderSize + modulusSize) return refuse(kBadLen);
    const uint32_t exponent = ReadLe32(blob + 16);
    if (exponent < 3 || exponent % 2 == 0) return refuse(kBadData);
    const unsigned char* modulus = blob + kBlobHeaderSize;
    // The modulus is odd and fills its stated bit length.
    if ((modulus[0] & 1) == 0 || (modulus[modulusSize - 1] & 0x80) == 0) return refuse(kBadData);

    lf::openssl::Bignum n(BN_lebin2bn(modulus, static_cast<int>(modulusSize), nullptr));
    lf::openssl::Bignum e(BN_new());
    lf::openssl::ParamBuilder build(OSSL_PARAM_BLD_new());
    if (!n || !e || !build || !BN_set_word(e.get(), exponent) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
      ReportError(kImportFailed, kNoMemory);
      ReportOpenSslErrors();
      return false;
    }
    lf::openssl::Params params(OSSL_PARAM_BLD_to_param(build.get()));
    lf::openssl::KeyContext ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
      ReportError(kImportFailed, kFail);
      ReportOpenSslErrors();
      return false;
    }
    importedKey_.reset(key);
    return true;
  } catch (...) {
    ReportCaught(kOperationImportKey);
    return false;
  }
}

bool CCryptoAPIHelper::EncryptWithImportedKey(const unsigned char* plaintext, size_t length,
                                              std::vector<unsigned char>& out) {
  try {
    if (!provider_ || !importedKey_) return false;
    const int modulusBytes = EVP_PKEY_get_size(importedKey_.get());
    if (modulusBytes <= 0) {
      ReportError(kEncryptSizeFailed, kBadKey);
      return false;
    }
    const size_t size = static_cast<size_t>(modulusBytes);
    if (length > size || (length > 0 && !plaintext)) return false;

    lf::openssl::KeyContext ctx(EVP_PKEY_CTX_new(importedKey_.get(), nullptr));
    std::vector<unsigned char> wrapped(size);
    size_t wrappedLength = size;
    static const unsigned char kNothing = 0;
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_encrypt(ctx.get(), wrapped.data(), &wrappedLength,
                         plaintext ? plaintext : &kNothing, length) <= 0) {
      // PKCS #1 v1.5 leaves room for at most size - 11 bytes.
      ReportError(kEncryptFailed, length + 11 > size ? kBadLen : kFail);
      ReportOpenSslErrors();
      return false;
    }
    wrapped.resize(wrappedLength);
    // The receiving side expects the little-endian order of the platform this format comes from.
    out.assign(wrapped.rbegin(), wrapped.rend());
    return true;
  } catch (...) {
    ReportCaught(kOperationEncryptWithImportedKey);
    return false;
  }
}

bool CCryptoAPIHelper::SetKeyWithIv(const unsigned char* key, size_t keyLength,
                                    const unsigned char* iv, size_t ivLength) {
  try {
    if (!provider_) return Report(kSetKeyWithIvProvider), false;
    if (!key) return Report(kSetKeyWithIvKeyBuffer), false;
    if (!ValidKeyLength(keyLength)) return Report(kSetKeyWithIvKeySize), false;
    if (!iv) return Report(kSetKeyWithIvIvBuffer), false;
    if (ivLength != kIvSize) return Report(kSetKeyWithIvIvSize), false;
    if (!SetKey(key, keyLength)) return Report(kSetKeyWithIvSetKey), false;
    if (!SetIv(iv, ivLength)) return Report(kSetKeyWithIvSetIv), false;
    return true;
  } catch (...) {
    ReportCaught(kOperationSetKeyWithIv);
    return false;
  }
}

bool CCryptoAPIHelper::SetKey(const unsigned char* key, size_t keyLength) {
  try {
    DestroyEncryptionKey();
    DestroyAuthenticationKey();
    if (!provider_) return Report(kSetKeyProvider), false;
    if (!key) return Report(kSetKeyKeyBuffer), false;
    if (!ValidKeyLength(keyLength)) return Report(kSetKeyKeySize), false;

    static const unsigned char kEncryption[] = "encryption";
    static const unsigned char kAuthentication[] = "authentication";
    // The label lengths count the terminating zero byte, which is hashed with the label.
    if (!DeriveKey(key, keyLength, kEncryption, sizeof kEncryption, encryptionKey_.bytes))
      return Report(kSetKeyDeriveEncryption), false;
    encryptionKey_.valid = true;
    if (!DeriveKey(key, keyLength, kAuthentication, sizeof kAuthentication,
                   authenticationKey_.bytes))
      return Report(kSetKeyDeriveAuthentication), false;
    authenticationKey_.valid = true;
    return true;
  } catch (...) {
    ReportCaught(kOperationSetKey);
    return false;
  }
}

bool CCryptoAPIHelper::DeriveKey(const unsigned char* key, size_t keyLength,
                                 const unsigned char* label, size_t labelLength,
                                 std::vector<unsigned char>& out) {
  try {
    if (!provider_) return Report(kDeriveProvider), false;
    if (!key) return Report(kDeriveKeyBuffer), false;
    if (!ValidKeyLength(keyLength)) return Report(kDeriveKeySize), false;
    if (!label) return Report(kDeriveLabelBuffer), false;
    if (labelLength > UINT32_MAX) return Report(kDeriveHashLabelSize), false;

    lf::openssl::DigestContext hash(EVP_MD_CTX_new());
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha1(), nullptr) != 1)
      return Report(kDeriveNoHash), false;
    if (EVP_DigestUpdate(hash.get(), key, keyLength) != 1) return Report(kDeriveHashMaster), false;
    const uint32_t size = static_cast<uint32_t>(labelLength);
    const unsigned char sizeBytes[4] = {
        static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
        static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
    if (EVP_DigestUpdate(hash.get(), sizeBytes, sizeof sizeBytes) != 1)
      return Report(kDeriveHashLabelSize), false;
    if (EVP_DigestUpdate(hash.get(), label, labelLength) != 1)
      return Report(kDeriveHashLabel), false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(hash.get(), digest, &digestLength) != 1 || digestLength != 20)
      return Report(kDeriveKey), false;

    unsigned char expanded[40];
    for (int half = 0; half < 2; ++half) {
      unsigned char block[64];
      std::memset(block, half == 0 ? 0x36 : 0x5C, sizeof block);
      for (unsigned i = 0; i < digestLength; ++i) block[i] ^= digest[i];
      unsigned int length = 0;
      if (EVP_Digest(block, sizeof block, expanded + 20 * half, &length, EVP_sha1(), nullptr) != 1)
        return Report(kDeriveKey), false;
      OPENSSL_cleanse(block, sizeof block);
    }
    out.assign(expanded, expanded + keyLength);
    OPENSSL_cleanse(expanded, sizeof expanded);
    OPENSSL_cleanse(digest, sizeof digest);
    return true;
  } catch (...) {
    ReportCaught(kOperationDeriveKey);
    return false;
  }
}

bool CCryptoAPIHelper::SetIv(const unsigned char* iv, size_t ivLength) {
  try {
    if (!encryptionKey_.valid) return Report(kSetIvKey), false;
    if (!iv) return Report(kSetIvBuffer), false;
    if (ivLength != kIvSize) return Report(kSetIvSize), false;
    std::memcpy(iv_, iv, kIvSize);
    ivSet_ = true;
    return true;
  } catch (...) {
    ReportCaught(kOperationSetIv);
    return false;
  }
}

bool CCryptoAPIHelper::CipherTextSize(size_t length, size_t& size) const {
  const size_t extra = kBlockSize + kHmacSize;
  if (length > SIZE_MAX - extra) return false;
  size = length / kBlockSize * kBlockSize + extra;
  return true;
}

bool CCryptoAPIHelper::Encrypt(unsigned char* buffer, size_t bufferSize, size_t plaintextLength,
                               size_t& resultLength) {
  resultLength = 0;
  try {
    return EncryptInPlace(buffer, bufferSize, plaintextLength, resultLength);
  } catch (...) {
    ReportCaught(kOperationEncrypt1);
    resultLength = 0;
    return false;
  }
}

bool CCryptoAPIHelper::EncryptInPlace(unsigned char* buffer, size_t bufferSize,
                                      size_t plaintextLength, size_t& resultLength) {
  if (!encryptionKey_.valid) {
    lastError = kBadKey;
    return Report(kEncrypt1Key), false;
  }
  if (!buffer) {
    lastError = kErrorInvalidUserBuffer;
    return Report(kEncrypt1Buffer), false;
  }
  size_t needed = 0;
  if (!CipherTextSize(plaintextLength, needed) || bufferSize < needed) {
    lastError = kBufferTooSmall;
    return Report(kEncrypt1TooSmall), false;
  }
  if (!ivSet_) {
    lastError = kInvalidParameter;
    return Report(kEncrypt1NoIv), false;
  }
  if (!authenticationKey_.valid) {
    lastError = kBadKey;
    return Report(kEncrypt1HmacCreate), false;
  }

  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  if (!HMAC(EVP_sha1(), authenticationKey_.bytes.data(),
            static_cast<int>(authenticationKey_.bytes.size()), buffer, plaintextLength, mac,
            &macLength)) {
    lastError = kFail;
    Report(kEncrypt1HmacSet);
    ReportOpenSslErrors();
    return false;
  }

  lf::openssl::CipherContext ctx(EVP_CIPHER_CTX_new());
  std::vector<unsigned char> cipherText(needed - kHmacSize);
  int updated = 0;
  int finished = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), CbcCipher(encryptionKey_.bytes.size()), nullptr,
                                      encryptionKey_.bytes.data(), iv_) == 1;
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
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), cipherText.data() + updated, &finished) == 1;
  if (!ok) {
    lastError = kFail;
    ReportError(kEncrypt1Failed, kFail);
    ReportOpenSslErrors();
    return false;
  }
  const size_t cipherLength = static_cast<size_t>(updated) + static_cast<size_t>(finished);
  if (macLength != kHmacSize) {
    lastError = kBadHash;
    return Report(kEncrypt1HmacSize), false;
  }
  std::memcpy(buffer, cipherText.data(), cipherLength);
  std::memcpy(buffer + cipherLength, mac, kHmacSize);
  resultLength = cipherLength + kHmacSize;
  lastError = 0;
  return true;
}

bool CCryptoAPIHelper::Encrypt(const unsigned char* plaintext, size_t plaintextLength,
                               unsigned char* output, size_t& outputLength) {
  try {
    const size_t outputSize = outputLength;
    outputLength = 0;
    if (!plaintext && plaintextLength != 0) {
      lastError = kErrorInvalidUserBuffer;
      return Report(kEncrypt2Plain), false;
    }
    if (!output) {
      lastError = kErrorInvalidUserBuffer;
      return Report(kEncrypt2Cipher), false;
    }
    const uintptr_t plainStart = reinterpret_cast<uintptr_t>(plaintext);
    const uintptr_t outStart = reinterpret_cast<uintptr_t>(output);
    const bool apart = (plaintextLength == 0 && !plaintext) || outStart + outputSize < plainStart ||
                       plainStart + plaintextLength < outStart;
    if (!apart) {
      lastError = kBuffersOverlap;
      return Report(kEncrypt2Overlap), false;
    }
    if (plaintextLength > outputSize) {
      lastError = kBufferTooSmall;
      return Report(kEncrypt2Prepare), false;
    }
    if (plaintextLength > 0) std::memcpy(output, plaintext, plaintextLength);
    size_t resultLength = 0;
    if (!Encrypt(output, outputSize, plaintextLength, resultLength)) {
      ReportError(kEncrypt2Failed, lastError);
      return false;
    }
    outputLength = resultLength;
    lastError = 0;
    return true;
  } catch (...) {
    ReportCaught(kOperationEncrypt2);
    outputLength = 0;
    return false;
  }
}
