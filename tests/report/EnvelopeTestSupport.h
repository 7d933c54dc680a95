// Test-side helpers for the report cipher and envelope: hex and base64 conversions and the
// receiving side's operations written straight on OpenSSL, independent of the code under test.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <string>
#include <vector>

#include "build_settings.h"

namespace envelope_test {

using Bytes = std::vector<unsigned char>;

inline std::string Hex(const unsigned char* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 0x0f];
  }
  return text;
}
inline std::string Hex(const Bytes& data) { return Hex(data.data(), data.size()); }

inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline Bytes Range(unsigned first, size_t count) {
  Bytes out;
  for (size_t i = 0; i < count; ++i) out.push_back(static_cast<unsigned char>(first + i));
  return out;
}

inline Bytes FromBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return {};
  Bytes out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return {};
  size_t size = static_cast<size_t>(n);
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  out.resize(size);
  return out;
}

// The published demo report settings (demo/keys, cmake/Settings.cmake), fixed here so that the
// tests do not depend on the values a build was configured with.
inline constexpr char kDemoPublicKey[] =
    "BgIAAACkAABSU0ExAAQAAAEAAQBRMtJHw9SI4JS0y33bkndSDQwAH/i8b0NIneyF5N4U52giCbSW30GHputBa3N+pfIP"
    "olfMT0kD7QMcVXr1l+IQDmtDQlraXN6oXmZ4+fs6HnkN3jnE8Hau+VZHwDhPak60zb60P/EAYEeqMXDr7ujQFrc2CWv8"
    "pvLyQ3s+ICCaxw==";
inline constexpr char kDemoKeyConstant[] = "f5f89b902c4a12dbbedc08e260a6ae91";
inline constexpr char kDemoIv[] = "a8b637beb07680e4";

inline BuildSettings DemoSettings() {
  BuildSettings settings = GetBuildSettings();
  settings.reportPublicKey = kDemoPublicKey;
  settings.reportKeyConstant = kDemoKeyConstant;
  settings.reportIv = kDemoIv;
  settings.keyContainer = "LFDemoKey";
  settings.descriptionMultiplier = 7919;
  settings.descriptionModulus = 9973;
  return settings;
}

// The 148-byte demo public key blob.
inline Bytes PublicKeyBlob() { return FromBase64(kDemoPublicKey); }

inline std::string DemoPrivateKeyPath() {
  return std::string(LF_SOURCE_DIR) + "/demo/keys/demo-report-private.pem";
}

// RSA PKCS #1 v1.5 decryption with the demo private key; `wrapped` in little-endian order as
// the cipher produces it. Empty on failure.
inline Bytes RsaUnwrap(const Bytes& wrapped) {
  FILE* file = std::fopen(DemoPrivateKeyPath().c_str(), "r");
  if (!file) return {};
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (!key) return {};
  Bytes bigEndian(wrapped.rbegin(), wrapped.rend());
  Bytes out(static_cast<size_t>(EVP_PKEY_get_size(key)));
  size_t outLength = out.size();
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  const bool ok =
      ctx && EVP_PKEY_decrypt_init(ctx) > 0 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
      EVP_PKEY_decrypt(ctx, out.data(), &outLength, bigEndian.data(), bigEndian.size()) > 0;
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  if (!ok) return {};
  out.resize(outLength);
  return out;
}

// AES-CBC decryption with PKCS #7 padding; empty on failure.
inline Bytes AesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipherText) {
  const EVP_CIPHER* cipher = key.size() == 32   ? EVP_aes_256_cbc()
                             : key.size() == 24 ? EVP_aes_192_cbc()
                                                : EVP_aes_128_cbc();
  Bytes out(cipherText.size() + 16);
  int n1 = 0, n2 = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const bool ok = ctx && EVP_DecryptInit_ex(ctx, cipher, nullptr, key.data(), iv.data()) == 1 &&
                  EVP_DecryptUpdate(ctx, out.data(), &n1, cipherText.data(),
                                    static_cast<int>(cipherText.size())) == 1 &&
                  EVP_DecryptFinal_ex(ctx, out.data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return {};
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

}  // namespace envelope_test
