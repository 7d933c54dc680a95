#include "report/CCryptoAPIHelper.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <string>

#include "report/CryptoMessages.h"
#include "report/dword_fits_win.h"

using namespace crypto_messages;

namespace {

struct ProviderRow {
  const wchar_t* name;
  DWORD type;
  DWORD flags;
};

// Tried in this order; the rows that create the key container only with
// kOptionMayCreateContainer.
constexpr int kAcquirePasses = 8;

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

ALG_ID AesAlgorithm(size_t keyLength) {
  return keyLength == 16 ? CALG_AES_128 : keyLength == 24 ? CALG_AES_192 : CALG_AES_256;
}

// The derivation of an AES key of keyLength bytes (16, 24 or 32) from `key` and `label`:
// CryptDeriveKey applies the 0x36/0x5C expansion to a SHA-1 hash for every AES size. Returns
// the report of the step that failed, or null with `out` holding the new key.
const char* Derive(HCRYPTPROV provider, const unsigned char* key, size_t keyLength,
                   const unsigned char* label, size_t labelLength, DWORD flags, HCRYPTKEY& out) {
  if (!lf::FitsDword(labelLength)) return kDeriveHashLabelSize;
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

CCryptoAPIHelper::~CCryptoAPIHelper() { Forget(); }

void CCryptoAPIHelper::PublishLastError() { SetLastError(LastError()); }

void CCryptoAPIHelper::DefaultReport(const wxString& line) {
  OutputDebugStringW(line.ToStdWstring().c_str());
}

bool CCryptoAPIHelper::HasContext() const { return state_->provider != 0; }
bool CCryptoAPIHelper::HasImportedKey() const { return state_->importedKey != 0; }
bool CCryptoAPIHelper::HasEncryptionKey() const { return state_->encryptionKey != 0; }
bool CCryptoAPIHelper::HasAuthenticationKey() const { return state_->authenticationKey != 0; }

bool CCryptoAPIHelper::OpenContext(const wxString& containerName) {
  // Without a name CryptoAPI would open the user's default container, which the release
  // must never delete: an unnamed context holds no container at all.
  const std::wstring name = containerName.ToStdWstring();
  const bool named = !name.empty();
  DWORD error = static_cast<DWORD>(NTE_BAD_PROVIDER);
  // Another process with the same container name (a second game's downloader, or test
  // programs side by side) may make the container between our open and our create, or delete
  // it between the two: a create that finds the container made meanwhile tries the table again.
  bool madeMeanwhile = true;
  for (int pass = 0; pass < kAcquirePasses && madeMeanwhile; ++pass) {
    madeMeanwhile = false;
    for (int row = 0; row < static_cast<int>(sizeof kProviders / sizeof kProviders[0]); ++row) {
      const ProviderRow& entry = kProviders[row];
      if ((entry.flags & CRYPT_NEWKEYSET) && (!(options_ & kOptionMayCreateContainer) || !named))
        continue;
      HCRYPTPROV provider = 0;
      if (CryptAcquireContextW(&provider, named ? name.c_str() : nullptr, entry.name, entry.type,
                               named ? entry.flags : CRYPT_VERIFYCONTEXT)) {
        state_->provider = provider;
        providerIndex_ = row;
        return true;
      }
      error = GetLastError();
      if ((entry.flags & CRYPT_NEWKEYSET) && error == static_cast<DWORD>(NTE_EXISTS))
        madeMeanwhile = true;
    }
  }
  ReportError(kAcquireFailed, error);
  return false;
}

bool CCryptoAPIHelper::ReleaseContext(int flags) {
  DestroyEncryptionKey();
  DestroyAuthenticationKey();
  DropImportedKey();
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

void CCryptoAPIHelper::DropImportedKey() {
  if (state_->importedKey) CryptDestroyKey(state_->importedKey);
  state_->importedKey = 0;
}

// CryptoAPI would take some blobs that the receiving side cannot use (a signature key, a
// modulus shorter than stated): the shared checks have refused those already.
bool CCryptoAPIHelper::ImportCheckedBlob(const unsigned char* blob, size_t length) {
  HCRYPTKEY key = 0;
  if (!CryptImportKey(state_->provider, blob, static_cast<DWORD>(length), 0, 0, &key)) {
    const DWORD error = GetLastError();
    ReportError(kImportFailed, error);
    return false;
  }
  state_->importedKey = key;
  return true;
}

bool CCryptoAPIHelper::WrapWithImportedKey(const unsigned char* plaintext, size_t length,
                                           std::vector<unsigned char>& out) {
  if ((length > 0 && !plaintext) || !lf::FitsDword(length)) return false;
  DWORD size = 0;
  if (!CryptEncrypt(state_->importedKey, 0, TRUE, 0, nullptr, &size, static_cast<DWORD>(length))) {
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
}

bool CCryptoAPIHelper::DeriveSessionKey(SessionKey which, const unsigned char* key,
                                        size_t keyLength, const unsigned char* label,
                                        size_t labelLength) {
  HCRYPTKEY& slot =
      which == SessionKey::kEncryption ? state_->encryptionKey : state_->authenticationKey;
  if (const char* failure = Derive(state_->provider, key, keyLength, label, labelLength, 0, slot))
    return Report(failure), false;
  return true;
}

bool CCryptoAPIHelper::PrepareEncryptionKey() {
  const DWORD mode = CRYPT_MODE_CBC;
  if (!CryptSetKeyParam(state_->encryptionKey, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0))
    return Report(kSetKeyCbc), false;
  return true;
}

// The keys SetKey keeps stay inside CryptoAPI; this one is made exportable to hand out its
// bytes: a PLAINTEXTKEYBLOB is the blob header, the key length (4 bytes), the key.
bool CCryptoAPIHelper::DeriveKeyBytes(const unsigned char* key, size_t keyLength,
                                      const unsigned char* label, size_t labelLength,
                                      std::vector<unsigned char>& out) {
  KeyHolder derived;
  if (const char* failure = Derive(state_->provider, key, keyLength, label, labelLength,
                                   CRYPT_EXPORTABLE, derived.handle))
    return Report(failure), false;
  BYTE blob[sizeof(BLOBHEADER) + sizeof(DWORD) + 32];
  DWORD blobLength = sizeof blob;
  DWORD stated = 0;
  const bool exported = CryptExportKey(derived.handle, 0, PLAINTEXTKEYBLOB, 0, blob, &blobLength) &&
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
}

bool CCryptoAPIHelper::UseIv(const unsigned char* iv) {
  if (!CryptSetKeyParam(state_->encryptionKey, KP_IV, iv, 0)) return Report(kSetIvFailed), false;
  const DWORD mode = CRYPT_MODE_CBC;
  if (!CryptSetKeyParam(state_->encryptionKey, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0))
    return Report(kSetIvCbc), false;
  return true;
}

bool CCryptoAPIHelper::SealChecked(unsigned char* buffer, size_t plaintextLength, size_t needed,
                                   size_t& resultLength) {
  if (!lf::FitsDword(needed)) {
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
  return true;
}
