/*
 * Opens envelopes in the test suite to check what the helper wrote. Split reads a three-digit
 * decimal length, a key block of that many characters, and a sealed body. Open base64-decodes both
 * parts and unwraps a 32-byte message key with RsaUnwrap. It derives the encryption and
 * authentication keys with DeriveEnvelopeKey, decrypts with kDemoIv and checks the HMAC, the key's
 * 12-byte prefix and its 20-byte SHA-1 tail. Fields already filled stay in a refused Opened beside
 * the first failing reason.
 */
#include "EnvelopeTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace envelope_test {

namespace {

// 32 = the 12-byte constant prefix + a 20-byte SHA-1 digest.
constexpr size_t kMessageKeySize = 32;
constexpr size_t kKeyPrefixSize = 12;
constexpr size_t kBlockSize = 16;
constexpr size_t kHmacSize = 20;

// How many UTF-16 code units the sender's text had, read back from its UTF-8 bytes.
size_t Utf16Units(const std::string& utf8) {
  size_t units = 0;
  for (const char c : utf8) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Continuation bytes add nothing. A four-byte lead adds two units, a surrogate pair: "é"
    // counts 1, and a four-byte character counts 2.
    if ((byte & 0xC0) == 0x80) continue;
    units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

Opened Refuse(Opened opened, const char* why) {
  opened.ok = false;
  opened.error = why;
  return opened;
}

}  // namespace

Bytes DeriveEnvelopeKey(const Bytes& master, const std::string& label) {
  Bytes input = master;
  // The length includes the zero: "encryption" gives 11, hashed as 0B 00 00 00.
  const uint32_t length = static_cast<uint32_t>(label.size() + 1);
  for (int i = 0; i < 4; ++i) input.push_back(static_cast<unsigned char>(length >> (8 * i)));
  input.insert(input.end(), label.begin(), label.end());
  input.push_back(0);
  const Bytes h = Sha1(input.data(), input.size());
  Bytes key;
  // Two 64-byte blocks of 0x36 and 0x5C with H XORed into their first 20 bytes. The two 20-byte
  // digests give 40 bytes.
  for (unsigned char pad : {0x36, 0x5C}) {
    unsigned char block[64];
    std::memset(block, pad, sizeof block);
    for (size_t i = 0; i < h.size(); ++i) block[i] ^= h[i];
    const Bytes half = Sha1(block, sizeof block);
    key.insert(key.end(), half.begin(), half.end());
  }
  // Cut to the master's length: 32, 24 or 16 in the known answers.
  key.resize(master.size());
  return key;
}

Parts Split(const std::string& envelope) {
  Parts parts;
  parts.length = envelope.substr(0, 3);
  // std::stoi throws when the first three characters start with no number.
  const size_t keyBlockLength = static_cast<size_t>(std::stoi(parts.length));
  parts.keyBlock = envelope.substr(3, keyBlockLength);
  parts.sealedBody = envelope.substr(3 + keyBlockLength);
  return parts;
}

Opened Open(const std::string& envelope) {
  Opened opened;
  if (envelope.size() < 3) return Refuse(opened, "shorter than its length field");
  const Parts parts = Split(envelope);
  opened.messageKey = RsaUnwrap(FromBase64(parts.keyBlock));
  const Bytes sealed = FromBase64(parts.sealedBody);
  if (opened.messageKey.size() != kMessageKeySize) return Refuse(opened, "no message key");
  if (sealed.size() < kBlockSize + kHmacSize) return Refuse(opened, "sealed body too short");
  const Bytes cipherText(sealed.begin(), sealed.end() - kHmacSize);
  opened.hmac.assign(sealed.end() - kHmacSize, sealed.end());
  const Bytes iv(kDemoIv, kDemoIv + kBlockSize);
  const Bytes plain =
      AesCbcDecrypt(DeriveEnvelopeKey(opened.messageKey, "encryption"), iv, cipherText);
  opened.message.assign(plain.begin(), plain.end());
  opened.expectedHmac =
      HmacSha1(DeriveEnvelopeKey(opened.messageKey, "authentication"), plain.data(), plain.size());
  // An empty message is valid only as one full padding block.
  if (plain.empty() && cipherText.size() != kBlockSize) return Refuse(opened, "no plaintext");
  if (opened.hmac != opened.expectedHmac) return Refuse(opened, "HMAC does not match");
  if (!std::equal(opened.messageKey.begin(), opened.messageKey.begin() + kKeyPrefixSize,
                  kDemoKeyConstant))
    return Refuse(opened, "message key does not start with the key constant");
  // The key's last 20 bytes are the SHA-1 of as many message bytes as the sender's text had
  // UTF-16 code units, which is all of an ASCII message.
  const Bytes digest(opened.messageKey.begin() + kKeyPrefixSize, opened.messageKey.end());
  // The clamp keeps Sha1 inside plain when the decoded text counts more units than bytes.
  const size_t units = std::min(Utf16Units(opened.message), plain.size());
  // Accepts a digest of the whole message or of its first `units` bytes.
  if (digest != Sha1(plain.data(), plain.size()) && digest != Sha1(plain.data(), units))
    return Refuse(opened, "message key does not match the message");
  opened.ok = true;
  return opened;
}

}  // namespace envelope_test
