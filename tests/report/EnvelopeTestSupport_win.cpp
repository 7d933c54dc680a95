#include "EnvelopeTestSupport.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace envelope_test {

namespace {

// A verify-only context: the keys imported here live only as long as it.
class Context {
 public:
  Context() {
    if (!CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_AES,
                              CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
      provider_ = 0;
  }
  ~Context() {
    if (key_) CryptDestroyKey(key_);
    if (provider_) CryptReleaseContext(provider_, 0);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  bool Import(const BYTE* blob, DWORD size) {
    return provider_ && CryptImportKey(provider_, blob, size, 0, 0, &key_);
  }
  // Decrypts `data` in place with the imported key; empty on failure.
  Bytes Decrypt(Bytes data) {
    DWORD length = static_cast<DWORD>(data.size());
    if (!key_ || !CryptDecrypt(key_, 0, TRUE, 0, data.data(), &length)) return {};
    data.resize(length);
    return data;
  }
  HCRYPTPROV Provider() const { return provider_; }
  HCRYPTKEY Key() const { return key_; }

 private:
  HCRYPTPROV provider_ = 0;
  HCRYPTKEY key_ = 0;
};

Bytes Decode(const char* text, DWORD length, DWORD format) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(text, length, format, nullptr, &size, nullptr, nullptr)) return {};
  Bytes out(size);
  if (!CryptStringToBinaryA(text, length, format, out.data(), &size, nullptr, nullptr)) return {};
  out.resize(size);
  return out;
}

// One DER element: its tag and where its content lies; false past the end or for a length
// that does not fit.
bool ReadElement(const BYTE*& at, const BYTE* end, BYTE& tag, const BYTE*& content,
                 size_t& length) {
  if (end - at < 2) return false;
  tag = *at++;
  length = *at++;
  if (length & 0x80) {
    size_t count = length & 0x7F;
    if (count == 0 || count > sizeof(size_t) || static_cast<size_t>(end - at) < count) return false;
    for (length = 0; count > 0; --count) length = length << 8 | *at++;
  }
  if (static_cast<size_t>(end - at) < length) return false;
  content = at;
  at += length;
  return true;
}

// The demo key as a PRIVATEKEYBLOB. Wine's crypt32 cannot decode the PEM's PKCS #8 wrapper
// (SEQUENCE of version, algorithm, OCTET STRING), so its key is taken out here; the PKCS #1
// key inside is then CryptoAPI's to decode.
Bytes PrivateKeyBlob() {
  std::ifstream file(DemoPrivateKeyPath(), std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const Bytes der = Decode(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER);
  const BYTE* at = der.data();
  const BYTE* end = der.data() + der.size();
  BYTE tag = 0;
  const BYTE* content = nullptr;
  size_t length = 0;
  if (!ReadElement(at, end, tag, content, length) || tag != 0x30) return {};
  at = content;
  end = content + length;
  for (const BYTE expected : {0x02, 0x30, 0x04}) {
    if (!ReadElement(at, end, tag, content, length) || tag != expected) return {};
  }
  BYTE* blob = nullptr;
  DWORD blobSize = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, PKCS_RSA_PRIVATE_KEY, content,
                           static_cast<DWORD>(length), CRYPT_DECODE_ALLOC_FLAG, nullptr, &blob,
                           &blobSize))
    return {};
  Bytes out(blob, blob + blobSize);
  LocalFree(blob);
  return out;
}

}  // namespace

Bytes FromBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return {};
  return Decode(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64);
}

// CryptDecrypt takes the RSA block in little-endian order, the order the cipher hands out.
Bytes RsaUnwrap(const Bytes& wrapped) {
  const Bytes blob = PrivateKeyBlob();
  Context context;
  if (blob.empty() || !context.Import(blob.data(), static_cast<DWORD>(blob.size()))) return {};
  return context.Decrypt(wrapped);
}

Bytes AesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipherText) {
  if ((key.size() != 16 && key.size() != 24 && key.size() != 32) || iv.size() != 16) return {};
  struct {
    BLOBHEADER header;
    DWORD size;
    BYTE key[32];
  } blob{};
  blob.header.bType = PLAINTEXTKEYBLOB;
  blob.header.bVersion = CUR_BLOB_VERSION;
  blob.header.aiKeyAlg = key.size() == 32   ? CALG_AES_256
                         : key.size() == 24 ? CALG_AES_192
                                            : CALG_AES_128;
  blob.size = static_cast<DWORD>(key.size());
  std::copy(key.begin(), key.end(), blob.key);
  Context context;
  const DWORD mode = CRYPT_MODE_CBC;
  if (!context.Import(reinterpret_cast<const BYTE*>(&blob),
                      static_cast<DWORD>(sizeof blob.header + sizeof blob.size + key.size())) ||
      !CryptSetKeyParam(context.Key(), KP_IV, iv.data(), 0) ||
      !CryptSetKeyParam(context.Key(), KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0))
    return {};
  return context.Decrypt(cipherText);
}

Bytes Sha1(const unsigned char* data, size_t size) {
  Context context;
  HCRYPTHASH hash = 0;
  BYTE digest[20];
  DWORD length = sizeof digest;
  const bool ok = context.Provider() &&
                  CryptCreateHash(context.Provider(), CALG_SHA1, 0, 0, &hash) &&
                  CryptHashData(hash, data, static_cast<DWORD>(size), 0) &&
                  CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0);
  if (hash) CryptDestroyHash(hash);
  return ok ? Bytes(digest, digest + length) : Bytes();
}

// RFC 2104 over SHA-1, written out: the cipher under test uses CryptoAPI's own HMAC.
Bytes HmacSha1(const Bytes& key, const unsigned char* data, size_t size) {
  Bytes block = key.size() > 64 ? Sha1(key.data(), key.size()) : key;
  block.resize(64, 0);
  Bytes inner(block), outer(block);
  for (unsigned char& b : inner) b ^= 0x36;
  for (unsigned char& b : outer) b ^= 0x5C;
  inner.insert(inner.end(), data, data + size);
  const Bytes innerDigest = Sha1(inner.data(), inner.size());
  outer.insert(outer.end(), innerDigest.begin(), innerDigest.end());
  return Sha1(outer.data(), outer.size());
}

}  // namespace envelope_test
