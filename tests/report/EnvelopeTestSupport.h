// Test-side helpers for the report cipher and envelope: hex and base64 conversions and the
// receiving side's operations, independent of the code under test. The primitives are the
// system's cryptography library called directly (EnvelopeTestSupport_openssl.cpp: OpenSSL;
// EnvelopeTestSupport_win.cpp: CryptoAPI's decryption calls, which the cipher does not use, and
// an HMAC built here from SHA-1); the envelope is taken apart in EnvelopeTestSupport.cpp.
#pragma once

#include <cstddef>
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

inline std::string DemoPrivateKeyPath() {
  return std::string(LF_SOURCE_DIR) + "/demo/keys/demo-report-private.pem";
}

// Standard base64 with "=" padding, no line breaks; empty for text that is not.
Bytes FromBase64(const std::string& text);

// The 148-byte demo public key blob.
inline Bytes PublicKeyBlob() { return FromBase64(kDemoPublicKey); }

// RSA PKCS #1 v1.5 decryption with the demo private key; `wrapped` in little-endian order as
// the cipher produces it. Empty on failure.
Bytes RsaUnwrap(const Bytes& wrapped);

// AES-CBC decryption (the key's length picks AES-128, -192 or -256) with PKCS #7 padding;
// empty on failure.
Bytes AesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipherText);

Bytes Sha1(const unsigned char* data, size_t size);
Bytes HmacSha1(const Bytes& key, const unsigned char* data, size_t size);

// The sender's key derivation, written out as the receiving side would: SHA-1 of the master
// key, the label length (with its zero byte) as 4 bytes little-endian and the label with its
// zero byte; then the 0x36/0x5C expansion, cut to the master key's length.
Bytes DeriveEnvelopeKey(const Bytes& master, const std::string& label);

// The envelope's three pieces: the key block's length, the key block (the wrapped message key)
// and the sealed body (the encrypted message and its HMAC).
struct Parts {
  std::string length, keyBlock, sealedBody;
};
Parts Split(const std::string& envelope);

// One envelope opened with the demo private key, key constant and IV.
struct Opened {
  bool ok = false;      // unwrapped, decrypted, and key prefix, HMAC and digest as the sender's
  std::string error;    // why not, when !ok
  Bytes messageKey;     // the unwrapped message key
  std::string message;  // the decrypted message bytes
  Bytes hmac;           // the 20 bytes behind the ciphertext
  Bytes expectedHmac;   // HMAC-SHA1 of the message under the derived authentication key
};
Opened Open(const std::string& envelope);

}  // namespace envelope_test
