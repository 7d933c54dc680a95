#include "report/CCryptoAPIHelper.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <string>

#include "report/CryptoMessages.h"

using namespace crypto_messages;

namespace {

struct ProviderRow {
  const wchar_t* name;
  DWORD type;
  DWORD flags;
};

// Tried in this order; the rows that create the key container only with
// kOptionMayCreateContainer.
constexpr ProviderRow kProviders[] = {
    {MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, 0},
    {MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_NEWKEYSET},
    {MS_ENH_RSA_AES_PROV_XP_W, PROV_RSA_AES, 0},
    {MS_ENH_RSA_AES_PROV_XP_W, PROV_RSA_AES, CRYPT_NEWKEYSET},
};

struct HashHolder {
  HCRYPTHASH handle = 0;
  ~HashHolder() {
    if (handle) CryptDestroyHash(handle);
  }
};

struct KeyHolder {
  HCRYPTKEY handle = 0;
  ~KeyHolder() {
    if (handle) CryptDestroyKey(handle);
  }
};

// Sizes cross the API as DWORD; only a 64-bit build can be handed more.
template <typename Size>
bool FitsDword(Size value) {
  if constexpr (sizeof(Size) > sizeof(DWORD)) {
    return value <= MAXDWORD;
  } else {
    return true;
  }
}

ALG_ID AesAlgorithm(size_t keyLength) {
  return keyLength == 16 ? CALG_AES_128 : keyLength == 24 ? CALG_AES_192 : CALG_AES_256;
}

// The derivation of an AES key of keyLength bytes (16, 24 or 32) from `key` and `label`:
// CryptDeriveKey applies the 0x36/0x5C expansion to a SHA-1 hash for every AES size. Returns
// the report of the step that failed, or null with `out` holding the new key.
const char* Derive(HCRYPTPROV provider, const unsigned char* key, size_t keyLength,
                   const unsigned char* label, size_t labelLength, DWORD flags, HCRYPTKEY& out) {
  if (!FitsDword(labelLength)) return kDeriveHashLabelSize;
  HashHolder hash;
  if (!CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash.handle)) return kDeriveNoHash;
  if (!CryptHashData(hash.handle, key, static_cast<DWORD>(keyLength), 0)) return kDeriveHashMaster;
  const DWORD size = static_cast<DWORD>(labelLength);
  const BYTE sizeBytes[4] = {static_cast<BYTE>(size), static_cast<BYTE>(size >> 8),
                             static_cast<BYTE>(size >> 16), static_cast<BYTE>(size >> 24)};
  if (!CryptHashData(hash.handle, sizeBytes, sizeof sizeBytes, 0)) return kDeriveHashLabelSize;
  if (!CryptHashData(hash.handle, label, size, 0)) return kDeriveHashLabel;
  // The key length in bits goes into the upper 16 bits of the flags.
  const DWORD bits = static_cast<DWORD>(keyLength * 8);
  if (!CryptDeriveKey(provider, AesAlgorithm(keyLength), hash.handle, bits << 16 | flags, &out))
    return kDeriveKey;
  return nullptr;
}

}  // namespace

struct CCryptoAPIHelper::State {
  HCRYPTPROV provider = 0;
  HCRYPTKEY importedKey = 0;
  HCRYPTKEY encryptionKey = 0;
  HCRYPTKEY authenticationKey = 0;
};

CCryptoAPIHelper::CCryptoAPIHelper(int options)
    : state_(std::make_unique<State>()), options_(options) {}

CCryptoAPIHelper::~CCryptoAPIHelper() {
  ReleaseContext(0);
  providerIndex_ = -1;
  containerName_.reset();
  ivSet_ = false;
}

void CCryptoAPIHelper::PublishLastError() { SetLastError(LastError()); }

void CCryptoAPIHelper::DefaultReport(const wxString& line) {
  OutputDebugStringW(line.ToStdWstring().c_str());
}

bool CCryptoAPIHelper::HasContext() const { return state_->provider != 0; }
bool CCryptoAPIHelper::HasImportedKey() const { return state_->importedKey != 0; }
bool CCryptoAPIHelper::HasEncryptionKey() const { return state_->encryptionKey != 0; }

bool CCryptoAPIHelper::AcquireContext(const wxString& containerName) {
  try {
    ReleaseContext(0);
    providerIndex_ = -1;
    containerName_.reset();
    ivSet_ = false;

    // Without a name CryptoAPI would open the user's default container, which the release
    // must never delete: an unnamed context holds no container at all.
    const std::wstring name = containerName.ToStdWstring();
    const bool named = !name.empty();
    DWORD error = static_cast<DWORD>(NTE_BAD_PROVIDER);
    for (int row = 0; row < static_cast<int>(sizeof kProviders / sizeof kProviders[0]); ++row) {
      const ProviderRow& entry = kProviders[row];
      if ((entry.flags & CRYPT_NEWKEYSET) && (!(options_ & kOptionMayCreateContainer) || !named))
        continue;
      HCRYPTPROV provider = 0;
      if (CryptAcquireContextW(&provider, named ? name.c_str() : nullptr, entry.name, entry.type,
                               named ? entry.flags : CRYPT_VERIFYCONTEXT)) {
        state_->provider = provider;
        providerIndex_ = row;
        break;
      }
      error = GetLastError();
    }
    if (providerIndex_ == -1) {
      ReportError(kAcquireFailed, error);
      return false;
    }
    containerName_ = containerName;
    return state_->provider != 0;
  } catch (...) {
    ReportCaught(kOperationAcquireContext);
    return false;
  }
}

bool CCryptoAPIHelper::ReleaseContext(int flags) {
  DestroyEncryptionKey();
  DestroyAuthenticationKey();
  if (state_->importedKey) CryptDestroyKey(state_->importedKey);
  state_->importedKey = 0;
  bool released = true;
  if (state_->provider) {
    released = CryptReleaseContext(state_->provider, static_cast<DWORD>(flags)) != FALSE;
    state_->provider = 0;
  }
  if ((options_ & kOptionDeleteContainer) && providerIndex_ != -1 && containerName_ &&
      !containerName_->empty()) {
    const ProviderRow& entry = kProviders[providerIndex_];
    const std::wstring name = containerName_->ToStdWstring();
    HCRYPTPROV none = 0;
    CryptAcquireContextW(&none, name.c_str(), entry.name, entry.type, CRYPT_DELETEKEYSET);
  }
  return released;
}

void CCryptoAPIHelper::DestroyEncryptionKey() {
  if (!state_->encryptionKey) return;
  CryptDestroyKey(state_->encryptionKey);
  state_->encryptionKey = 0;
  ivSet_ = false;
}

void CCryptoAPIHelper::DestroyAuthenticationKey() {
  if (!state_->authenticationKey) return;
  CryptDestroyKey(state_->authenticationKey);
  state_->authenticationKey = 0;
  ivSet_ = false;
}

bool CCryptoAPIHelper::ImportKey(const unsigned char* blob, size_t length) {
  try {
    if (!state_->provider) return false;
    if (state_->importedKey) CryptDestroyKey(state_->importedKey);
    state_->importedKey = 0;

    // CryptoAPI would take some blobs that the receiving side cannot use (a signature key, a
    // modulus shorter than stated): the same checks as on Linux come first.
    if (const uint32_t fault = PublicKeyBlobFault(blob, length)) {
      ReportError(kImportFailed, fault);
      return false;
    }
    HCRYPTKEY key = 0;
    if (!CryptImportKey(state_->provider, blob, static_cast<DWORD>(length), 0, 0, &key)) {
      const DWORD error = GetLastError();
      ReportError(kImportFailed, error);
      return false;
    }
    state_->importedKey = key;
    return true;
  } catch (...) {
    ReportCaught(kOperationImportKey);
    return false;
  }
}

bool CCryptoAPIHelper::EncryptWithImportedKey(const unsigned char* plaintext, size_t length,
                                              std::vector<unsigned char>& out) {
  try {
    if (!state_->provider || !state_->importedKey) return false;
    if ((length > 0 && !plaintext) || !FitsDword(length)) return false;
    DWORD size = 0;
    if (!CryptEncrypt(state_->importedKey, 0, TRUE, 0, nullptr, &size,
                      static_cast<DWORD>(length))) {
      const DWORD error = GetLastError();
      ReportError(kEncryptSizeFailed, error);
      return false;
    }
    if (length > size) return false;
    std::vector<unsigned char> wrapped(size);
    if (length > 0) std::memcpy(wrapped.data(), plaintext, length);
    // CryptoAPI writes the PKCS #1 block in little-endian order: the order the service expects.
    DWORD wrappedLength = static_cast<DWORD>(length);
    if (!CryptEncrypt(state_->importedKey, 0, TRUE, 0, wrapped.data(), &wrappedLength, size)) {
      const DWORD error = GetLastError();
      ReportError(kEncryptFailed, error);
      return false;
    }
    wrapped.resize(wrappedLength);
    out.swap(wrapped);
    return true;
  } catch (...) {
    ReportCaught(kOperationEncryptWithImportedKey);
    return false;
  }
}

bool CCryptoAPIHelper::SetKey(const unsigned char* key, size_t keyLength) {
  try {
    DestroyEncryptionKey();
    DestroyAuthenticationKey();
    if (!state_->provider) return Report(kSetKeyProvider), false;
    if (!key) return Report(kSetKeyKeyBuffer), false;
    if (!ValidKeyLength(keyLength)) return Report(kSetKeyKeySize), false;

    static const unsigned char kEncryption[] = "encryption";
    static const unsigned char kAuthentication[] = "authentication";
    // The label lengths count the terminating zero byte, which is hashed with the label.
    if (const char* failure = Derive(state_->provider, key, keyLength, kEncryption,
                                     sizeof kEncryption, 0, state_->encryptionKey)) {
      Report(failure);
      return Report(kSetKeyDeriveEncryption), false;
    }
    const DWORD mode = CRYPT_MODE_CBC;
    if (!CryptSetKeyParam(state_->encryptionKey, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0))
      return Report(kSetKeyCbc), false;
    if (const char* failure = Derive(state_->provider, key, keyLength, kAuthentication,
                                     sizeof kAuthentication, 0, state_->authenticationKey)) {
      Report(failure);
      return Report(kSetKeyDeriveAuthentication), false;
    }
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
    if (!state_->provider) return Report(kDeriveProvider), false;
    if (!key) return Report(kDeriveKeyBuffer), false;
    if (!ValidKeyLength(keyLength)) return Report(kDeriveKeySize), false;
    if (!label) return Report(kDeriveLabelBuffer), false;

    // The keys SetKey keeps stay inside CryptoAPI; this one is made exportable to hand out its
    // bytes: a PLAINTEXTKEYBLOB is the blob header, the key length (4 bytes), the key.
    KeyHolder derived;
    if (const char* failure = Derive(state_->provider, key, keyLength, label, labelLength,
                                     CRYPT_EXPORTABLE, derived.handle))
      return Report(failure), false;
    BYTE blob[sizeof(BLOBHEADER) + sizeof(DWORD) + 32];
    DWORD blobLength = sizeof blob;
    DWORD stated = 0;
    const bool exported =
        CryptExportKey(derived.handle, 0, PLAINTEXTKEYBLOB, 0, blob, &blobLength) &&
        blobLength == sizeof(BLOBHEADER) + sizeof(DWORD) + keyLength;
    if (exported) std::memcpy(&stated, blob + sizeof(BLOBHEADER), sizeof stated);
    if (!exported || stated != keyLength) {
      SecureZeroMemory(blob, sizeof blob);
      return Report(kDeriveKey), false;
    }
    const BYTE* bytes = blob + sizeof(BLOBHEADER) + sizeof(DWORD);
    out.assign(bytes, bytes + keyLength);
    SecureZeroMemory(blob, sizeof blob);
    return true;
  } catch (...) {
    ReportCaught(kOperationDeriveKey);
    return false;
  }
}

bool CCryptoAPIHelper::SetIv(const unsigned char* iv, size_t ivLength) {
  try {
    if (!state_->encryptionKey) return Report(kSetIvKey), false;
    if (!iv) return Report(kSetIvBuffer), false;
    if (ivLength != kIvSize) return Report(kSetIvSize), false;
    if (!CryptSetKeyParam(state_->encryptionKey, KP_IV, iv, 0)) return Report(kSetIvFailed), false;
    const DWORD mode = CRYPT_MODE_CBC;
    if (!CryptSetKeyParam(state_->encryptionKey, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0))
      return Report(kSetIvCbc), false;
    ivSet_ = true;
    return true;
  } catch (...) {
    ReportCaught(kOperationSetIv);
    return false;
  }
}

bool CCryptoAPIHelper::EncryptInPlace(unsigned char* buffer, size_t bufferSize,
                                      size_t plaintextLength, size_t& resultLength) {
  if (!EncryptAllowed(buffer, bufferSize, plaintextLength)) return false;
  if (!state_->authenticationKey) {
    KeepLastError(kBadKey);
    return Report(kEncrypt1HmacCreate), false;
  }
  size_t needed = 0;
  CipherTextSize(plaintextLength, needed);
  if (!FitsDword(needed)) {
    KeepLastError(kBadLen);
    ReportError(kEncrypt1Failed, kBadLen);
    return false;
  }

  HashHolder hmac;
  if (!CryptCreateHash(state_->provider, CALG_HMAC, state_->authenticationKey, 0, &hmac.handle)) {
    KeepLastError(GetLastError());
    return Report(kEncrypt1HmacCreate), false;
  }
  HMAC_INFO info{};
  info.HashAlgid = CALG_SHA1;
  if (!CryptSetHashParam(hmac.handle, HP_HMAC_INFO, reinterpret_cast<const BYTE*>(&info), 0)) {
    KeepLastError(GetLastError());
    return Report(kEncrypt1HmacSet), false;
  }
  // The hash takes in the plaintext before it is encrypted over.
  DWORD length = static_cast<DWORD>(plaintextLength);
  if (!CryptEncrypt(state_->encryptionKey, hmac.handle, TRUE, 0, buffer, &length,
                    static_cast<DWORD>(needed - kHmacSize))) {
    const DWORD error = GetLastError();
    KeepLastError(error);
    ReportError(kEncrypt1Failed, error);
    return false;
  }
  DWORD macLength = kHmacSize;
  if (!CryptGetHashParam(hmac.handle, HP_HASHVAL, buffer + length, &macLength, 0)) {
    KeepLastError(GetLastError());
    return Report(kEncrypt1HmacRetrieve), false;
  }
  if (macLength != kHmacSize) {
    KeepLastError(kBadHash);
    return Report(kEncrypt1HmacSize), false;
  }
  resultLength = static_cast<size_t>(length) + kHmacSize;
  KeepLastError(0);
  return true;
}
