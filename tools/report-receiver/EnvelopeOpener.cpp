/*
 * Opens one report envelope in stages. A three-character length splits the envelope into a base64
 * key block and a base64 sealed body. The key block is RSA-unwrapped into a 32-byte message key,
 * two AES keys are derived from it, and the body is AES-256-CBC decrypted and checked by a
 * trailing HMAC-SHA1. The message key is checked twice: its first 12 bytes against the configured
 * key constant, and its last 20 against the SHA-1 of the decrypted message. EnvelopeOpener owns
 * the RSA key read once in Create, Open only reads it, and every failure returns a result carrying
 * a reason.
 */
#include "EnvelopeOpener.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using Bytes = std::vector<unsigned char>;

// The message key is 12 bytes of key constant followed by a 20-byte SHA-1, so 12 + 20 = 32.
constexpr size_t kMessageKeySize = 32;
constexpr size_t kKeyPrefixSize = 12;
constexpr size_t kHmacSize = 20;
// AES block size: the IV is exactly one block and the ciphertext is whole blocks.
constexpr size_t kBlockSize = 16;

// Accepts only padded standard base64: the length must be a multiple of 4, and '=' may appear only
// as the last character or the last two. EVP_DecodeBlock counts padding as zero bytes, so the
// output is trimmed by one byte per trailing '='; for "QUI=" it reports 3 and the result is 2
// bytes.
bool DecodeBase64(const std::string& text, Bytes& out) {
  if (text.empty() || text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '/';
    const bool padding =
        c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
    if (!alphabet && !padding) return false;
  }
  out.assign(text.size() / 4 * 3, 0);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return false;
  size_t size = static_cast<size_t>(n);
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  out.resize(size);
  return true;
}

// UTF-16 code units of UTF-8 text; 0 when it is not UTF-8.
size_t Utf16UnitsOfUtf8(const std::string& text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the number of continuation bytes, and 9 marks a byte that cannot start a
    // sequence, a stray continuation byte included. Four-byte sequences count as two units, so one
    // ASCII byte plus one 4-byte character gives 3.
    size_t extra = c < 0x80             ? 0
                   : (c & 0xE0) == 0xC0 ? 1
                   : (c & 0xF0) == 0xE0 ? 2
                   : (c & 0xF8) == 0xF0 ? 3
                                        : 9;
    // Also refuses a sequence cut off by the end of the text.
    if (extra == 9 || text.size() - i <= extra) return 0;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    units += extra == 3 ? 2 : 1;
    i += extra + 1;
  }
  return units;
}

// Builds the failed result that every early return in Open uses; ok stays false.
OpenedEnvelope Refuse(const std::string& why) {
  OpenedEnvelope result;
  result.error = why;
  return result;
}

}  // namespace

// The label length counts its terminating zero, so "encryption" (10 characters) hashes the length
// 11 as bytes 0B 00 00 00, then the 11 label bytes.
Bytes DeriveEnvelopeKey(const Bytes& messageKey, const std::string& label) {
  const uint32_t length = static_cast<uint32_t>(label.size() + 1);
  const unsigned char lengthBytes[4] = {
      static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
      static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  unsigned char digest[SHA_DIGEST_LENGTH];
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  EVP_DigestUpdate(ctx, messageKey.data(), messageKey.size());
  EVP_DigestUpdate(ctx, lengthBytes, sizeof lengthBytes);
  EVP_DigestUpdate(ctx, label.c_str(), label.size() + 1);  // with the zero byte
  EVP_DigestFinal_ex(ctx, digest, nullptr);
  EVP_MD_CTX_free(ctx);

  Bytes expanded;
  // Each pass XORs the 20-byte digest into a 64-byte block filled with one pad byte and hashes it.
  // The two 20-byte halves give 40 bytes, cut to the message key's length, 32 for the keys Open
  // derives.
  for (unsigned char pad : {0x36, 0x5C}) {
    unsigned char block[64];
    std::memset(block, pad, sizeof block);
    for (size_t i = 0; i < sizeof digest; ++i) block[i] ^= digest[i];
    unsigned char half[SHA_DIGEST_LENGTH];
    SHA1(block, sizeof block, half);
    expanded.insert(expanded.end(), half, half + sizeof half);
  }
  expanded.resize(messageKey.size());
  return expanded;
}

// Validates the settings before touching the key file. Only the first 12 characters of the key
// constant are ever compared, and the IV must be exactly one AES block. On success the returned
// object takes ownership of the EVP_PKEY.
std::unique_ptr<EnvelopeOpener> EnvelopeOpener::Create(const std::string& privateKeyPem,
                                                       const std::string& keyConstant,
                                                       const std::string& iv, std::string& error) {
  if (keyConstant.size() < kKeyPrefixSize) {
    error = "the key constant needs at least 12 characters";
    return nullptr;
  }
  if (iv.size() != kBlockSize) {
    error = "the IV must be 16 characters";
    return nullptr;
  }
  FILE* file = std::fopen(privateKeyPem.c_str(), "r");
  if (!file) {
    error = "cannot open the private key " + privateKeyPem;
    return nullptr;
  }
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  // A key of another type could be read from PEM but could not do the PKCS #1 unwrap in Open.
  if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    EVP_PKEY_free(key);
    error = "no RSA private key in " + privateKeyPem;
    return nullptr;
  }
  return std::unique_ptr<EnvelopeOpener>(new EnvelopeOpener(key, keyConstant, iv));
}

EnvelopeOpener::EnvelopeOpener(EVP_PKEY* key, std::string keyConstant, std::string iv)
    : key_(key), keyConstant_(std::move(keyConstant)), iv_(std::move(iv)) {}

// Frees the key taken in Create; copying is deleted so it is freed once.
EnvelopeOpener::~EnvelopeOpener() { EVP_PKEY_free(key_); }

OpenedEnvelope EnvelopeOpener::Open(const std::string& envelope) const {
  // Length field: three characters, the decimal length of the key block padded with blanks.
  if (envelope.size() < 3) return Refuse("envelope shorter than its length field");
  // Blanks are allowed only before the first digit, so " 88" gives 88 while "8 8" and "   " are
  // refused.
  int keyBlockLength = 0;
  bool digits = false;
  for (size_t i = 0; i < 3; ++i) {
    const char c = envelope[i];
    if (c == ' ' && !digits) continue;
    if (c < '0' || c > '9') return Refuse("length field is not \"%3d\"");
    digits = true;
    keyBlockLength = keyBlockLength * 10 + (c - '0');
  }
  // Zero is refused so that neither part can be empty. A 2048-bit key wraps to 256 bytes, which is
  // 344 base64 characters, so its field reads "344".
  if (!digits || keyBlockLength == 0 || envelope.size() < 3 + static_cast<size_t>(keyBlockLength)) {
    return Refuse("length field does not fit the envelope");
  }
  const std::string keyBlock = envelope.substr(3, static_cast<size_t>(keyBlockLength));
  const std::string sealedBody = envelope.substr(3 + static_cast<size_t>(keyBlockLength));

  Bytes wrapped, sealed;
  if (!DecodeBase64(keyBlock, wrapped)) return Refuse("the key block is not base64");
  if (!DecodeBase64(sealedBody, sealed)) return Refuse("the sealed body is not base64");
  // For RSA, EVP_PKEY_get_size is the modulus length in bytes, the exact length of one raw RSA
  // block.
  if (wrapped.size() != static_cast<size_t>(EVP_PKEY_get_size(key_)))
    return Refuse("the key block is not as long as the modulus");

  // The sender's RSA output is little-endian: reverse it for PKCS #1.
  const Bytes bigEndian(wrapped.rbegin(), wrapped.rend());
  // The output buffer is sized to the modulus, the most a PKCS #1 decryption can produce;
  // keyLength receives the real length.
  Bytes messageKey(wrapped.size());
  size_t keyLength = messageKey.size();
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_, nullptr);
  const bool unwrapped =
      ctx && EVP_PKEY_decrypt_init(ctx) > 0 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
      EVP_PKEY_decrypt(ctx, messageKey.data(), &keyLength, bigEndian.data(), bigEndian.size()) > 0;
  EVP_PKEY_CTX_free(ctx);
  // Any unwrap that does not yield exactly 32 bytes is refused before the key is used.
  if (!unwrapped || keyLength != kMessageKeySize) return Refuse("the key block does not unwrap");
  messageKey.resize(keyLength);
  if (std::memcmp(messageKey.data(), keyConstant_.data(), kKeyPrefixSize) != 0)
    return Refuse("message key does not start with the key constant");

  // The body is whole cipher blocks followed by the 20-byte tag, so the shortest is 16 + 20 = 36
  // bytes; a 52-byte body gives 32 bytes of ciphertext.
  if (sealed.size() < kBlockSize + kHmacSize || (sealed.size() - kHmacSize) % kBlockSize != 0)
    return Refuse("the sealed body has the wrong length");
  const size_t cipherLength = sealed.size() - kHmacSize;
  // Both keys come from the same message key and differ only in the label.
  const Bytes encryptionKey = DeriveEnvelopeKey(messageKey, "encryption");
  const Bytes authenticationKey = DeriveEnvelopeKey(messageKey, "authentication");

  // CBC decryption never outputs more than its input, so cipherLength bytes hold the update output
  // and the final block.
  std::string message(cipherLength, '\0');
  int n1 = 0, n2 = 0;
  EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
  const bool decrypted =
      cipher &&
      EVP_DecryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, encryptionKey.data(),
                         reinterpret_cast<const unsigned char*>(iv_.data())) == 1 &&
      EVP_DecryptUpdate(cipher, reinterpret_cast<unsigned char*>(&message[0]), &n1, sealed.data(),
                        static_cast<int>(cipherLength)) == 1 &&
      EVP_DecryptFinal_ex(cipher, reinterpret_cast<unsigned char*>(&message[0]) + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(cipher);
  // DecryptFinal checks the padding of the last block; a wrong key or IV usually fails here.
  if (!decrypted) return Refuse("the sealed body does not decrypt (bad padding)");
  message.resize(static_cast<size_t>(n1 + n2));

  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  // The HMAC covers the plaintext, so it can only be checked after decryption. CRYPTO_memcmp takes
  // the same time wherever the bytes differ.
  HMAC(EVP_sha1(), authenticationKey.data(), static_cast<int>(authenticationKey.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &macLength);
  if (macLength != kHmacSize || CRYPTO_memcmp(mac, sealed.data() + cipherLength, kHmacSize) != 0)
    return Refuse("HMAC does not match");

  // The key's last 20 bytes are the SHA-1 of the message (of as many bytes as the sender's
  // text had UTF-16 code units, which is all of an ASCII message).
  auto digestMatches = [&](size_t count) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(message.data()), count, digest);
    return std::memcmp(digest, messageKey.data() + kKeyPrefixSize, sizeof digest) == 0;
  };
  // For "a" plus a two-byte character, the 3 bytes are 2 units, so the second try hashes only the
  // first 2 bytes. For ASCII both tries hash the same bytes, and 0 units (text that is not UTF-8)
  // skips the second try.
  const size_t units = Utf16UnitsOfUtf8(message);
  if (!digestMatches(message.size()) &&
      !(units > 0 && digestMatches(std::min(units, message.size()))))
    return Refuse("message key does not match the message");

  OpenedEnvelope result;
  result.ok = true;
  result.message = std::move(message);
  result.messageKey = std::move(messageKey);
  // The tag is the last 20 bytes of the decoded body, already checked above.
  result.hmac.assign(sealed.end() - kHmacSize, sealed.end());
  return result;
}
