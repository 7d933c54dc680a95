/*
 * Implements the receiving-side primitives declared in EnvelopeTestSupport.h with OpenSSL called
 * directly: base64 decoding, RSA PKCS #1 v1.5 unwrapping with the demo private key read from its
 * PEM file, AES-CBC decryption, SHA-1 and HMAC-SHA1. FromBase64, RsaUnwrap and AesCbcDecrypt
 * return an empty vector on any failure. No state is shared between calls: each function creates
 * and frees its own OpenSSL objects, and RsaUnwrap reads the key file anew every time.
 */
#include "EnvelopeTestSupport.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdio>

namespace envelope_test {

Bytes FromBase64(const std::string& text) {
  // EVP_DecodeBlock works on whole 4-character groups, so any other length is refused before
  // decoding.
  if (text.empty() || text.size() % 4 != 0) return {};
  Bytes out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts "=" padding as decoded zero bytes, so each trailing "=" takes one byte
  // off; "QUI=" decodes to 3 bytes, less one for the "=", leaving 2.
  size_t size = static_cast<size_t>(n);
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  out.resize(size);
  return out;
}

Bytes RsaUnwrap(const Bytes& wrapped) {
  FILE* file = std::fopen(DemoPrivateKeyPath().c_str(), "r");
  if (!file) return {};
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (!key) return {};
  // The cipher hands out the RSA block little-endian, while OpenSSL expects big-endian, so the
  // bytes are reversed first.
  Bytes bigEndian(wrapped.rbegin(), wrapped.rend());
  // The modulus size bounds any PKCS #1 plaintext; the real length comes back in outLength.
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

Bytes AesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipherText) {
  // Any key length other than 32 or 24 bytes selects AES-128.
  const EVP_CIPHER* cipher = key.size() == 32   ? EVP_aes_256_cbc()
                             : key.size() == 24 ? EVP_aes_192_cbc()
                                                : EVP_aes_128_cbc();
  // One block of room beyond the input, since decryption may write up to input size plus a block
  // before the padding is removed.
  Bytes out(cipherText.size() + 16);
  int n1 = 0, n2 = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const bool ok = ctx && EVP_DecryptInit_ex(ctx, cipher, nullptr, key.data(), iv.data()) == 1 &&
                  EVP_DecryptUpdate(ctx, out.data(), &n1, cipherText.data(),
                                    static_cast<int>(cipherText.size())) == 1 &&
                  EVP_DecryptFinal_ex(ctx, out.data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return {};
  // n1 + n2 is the plaintext length with the PKCS #7 padding already stripped by
  // EVP_DecryptFinal_ex.
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

Bytes Sha1(const unsigned char* data, size_t size) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(data, size, digest);
  return Bytes(digest, digest + sizeof digest);
}

Bytes HmacSha1(const Bytes& key, const unsigned char* data, size_t size) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data, size, mac, &macLength);
  return Bytes(mac, mac + macLength);
}

}  // namespace envelope_test
