// The cipher of the report envelope. It holds one context, the imported RSA public key and
// two AES keys derived from one master key: one encrypts (AES-CBC, PKCS #7 padding), the other
// keys an HMAC-SHA1 of the plaintext that Encrypt appends after the ciphertext. The bytes
// produced are fixed, since the receiving service decrypts them:
//   DeriveKey: H = SHA-1(master key, label length as 4 bytes little-endian, label bytes);
//     key = first n bytes of SHA-1(H xor 64 x 0x36) followed by SHA-1(H xor 64 x 0x5C)
//   EncryptWithImportedKey: RSA PKCS #1 v1.5, the output in little-endian byte order
//   ImportKey: a 148-byte (for RSA-1024) PUBLICKEYBLOB: 8-byte blob header, "RSA1", bit
//     length, public exponent, modulus in little-endian order
// Linux builds it on OpenSSL's libcrypto (CCryptoAPIHelper_openssl.cpp), Windows on CryptoAPI
// (CCryptoAPIHelper_win.cpp), where the key container is real: with kOptionMayCreateContainer
// AcquireContext may create it, with kOptionDeleteContainer releasing the context deletes it.
//
// Failures come back as false and are reported as one text each to the report sink
// (standard error on Linux, the debugger output on Windows, unless replaced); nothing is
// thrown. The two Encrypt forms also set this thread's LastError() (on Windows the system's
// last error too). Not thread-safe: one object is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <wx/string.h>

class CCryptoAPIHelper {
 public:
  static constexpr int kOptionMayCreateContainer = 0x1;
  static constexpr int kOptionDeleteContainer = 0x10;
  static constexpr size_t kIvSize = 16;
  static constexpr size_t kHmacSize = 20;

  // Error codes kept in LastError(); the values are those the receiving side's platform uses.
  static constexpr uint32_t kErrorInvalidUserBuffer = 1784;
  static constexpr uint32_t kBadHash = 0x80090002;
  static constexpr uint32_t kBadLen = 0x80090004;
  static constexpr uint32_t kBadData = 0x80090005;
  static constexpr uint32_t kBadKey = 0x80090003;
  static constexpr uint32_t kBadVer = 0x80090007;
  static constexpr uint32_t kBadAlgId = 0x80090008;
  static constexpr uint32_t kBadType = 0x8009000A;
  static constexpr uint32_t kNoKey = 0x8009000D;
  static constexpr uint32_t kNoMemory = 0x8009000E;
  static constexpr uint32_t kBadProvider = 0x80090013;
  static constexpr uint32_t kFail = 0x80090020;
  static constexpr uint32_t kInvalidParameter = 0x80090027;
  static constexpr uint32_t kBufferTooSmall = 0x80090028;
  static constexpr uint32_t kBuffersOverlap = 0x8009002B;

  using ReportSink = std::function<void(const wxString&)>;

  explicit CCryptoAPIHelper(int options);
  virtual ~CCryptoAPIHelper();
  CCryptoAPIHelper(const CCryptoAPIHelper&) = delete;
  CCryptoAPIHelper& operator=(const CCryptoAPIHelper&) = delete;

  // Releases what is held, then makes a fresh context and keeps `containerName`. On Linux key
  // containers have no counterpart: the name is only kept.
  bool AcquireContext(const wxString& containerName);
  // Drops every key and the context (`flags` go to the system's release); the release's
  // result, true when nothing was held. On Linux always true.
  bool ReleaseContext(int flags);

  // Reads a PUBLICKEYBLOB of an RSA key-exchange key. Needs a context.
  bool ImportKey(const unsigned char* blob, size_t length);
  // RSA-encrypts `plaintext` with the imported key; `out` gets as many bytes as the modulus.
  bool EncryptWithImportedKey(const unsigned char* plaintext, size_t length,
                              std::vector<unsigned char>& out);

  // Derives both AES keys from `key` (16, 24 or 32 bytes) and sets the 16-byte IV.
  bool SetKeyWithIv(const unsigned char* key, size_t keyLength, const unsigned char* iv,
                    size_t ivLength);
  // Replaces both derived keys; the IV must be set again before Encrypt.
  bool SetKey(const unsigned char* key, size_t keyLength);
  bool SetIv(const unsigned char* iv, size_t ivLength);
  // The derivation behind SetKey; `out` receives keyLength bytes.
  bool DeriveKey(const unsigned char* key, size_t keyLength, const unsigned char* label,
                 size_t labelLength, std::vector<unsigned char>& out);

  // (length rounded down to a multiple of 16) + 16 + 20; false only when that overflows.
  bool CipherTextSize(size_t length, size_t& size) const;

  // In place: `buffer` (bufferSize bytes) holds plaintextLength bytes of plaintext and then
  // the ciphertext followed by the HMAC; resultLength is their length (0 on failure).
  bool Encrypt(unsigned char* buffer, size_t bufferSize, size_t plaintextLength,
               size_t& resultLength);
  // Copying: `output` holds `outputLength` bytes on entry, the result's length on return.
  // The two buffers must not touch.
  bool Encrypt(const unsigned char* plaintext, size_t plaintextLength, unsigned char* output,
               size_t& outputLength);

  // This thread's last error as set by Encrypt (0 after a success).
  static uint32_t LastError();
  // The platform name of a code ("NTE_BAD_KEY", ...), or "Unknown".
  static const char* ErrorName(uint32_t code);

  // Where the diagnostic texts go; when unset, standard error on Linux and the debugger output
  // on Windows.
  void SetReportSink(ReportSink sink) { sink_ = std::move(sink); }

  bool HasContext() const;
  bool HasImportedKey() const;
  bool IvSet() const { return ivSet_; }
  const std::optional<wxString>& ContainerName() const { return containerName_; }

 private:
  struct State;  // the library's handles and key material; each side defines it

  static bool ValidKeyLength(size_t length);
  // 0 for a PUBLICKEYBLOB of an RSA key-exchange key that this class accepts, else the code of
  // the first fault (both sides check by hand, so that they refuse the same blobs).
  static uint32_t PublicKeyBlobFault(const unsigned char* blob, size_t length);
  static void KeepLastError(uint32_t code);
  // Hands LastError() to the system's own last-error value where there is one.
  static void PublishLastError();
  static void DefaultReport(const wxString& line);

  void Report(const wxString& text) const;
  void ReportError(const char* text, uint32_t code) const;
  void ReportCaught(const char* operation) const noexcept;
  // The refusals shared by both Encrypt forms before any work: key, buffer, size, IV.
  bool EncryptAllowed(const unsigned char* buffer, size_t bufferSize, size_t plaintextLength) const;
  bool HasEncryptionKey() const;
  bool HasAuthenticationKey() const;
  void DestroyEncryptionKey();
  void DestroyAuthenticationKey();
  // Releases the context and drops the container name and the IV.
  void Forget();
  bool EncryptInPlace(unsigned char* buffer, size_t bufferSize, size_t plaintextLength,
                      size_t& resultLength);

  // Each side's library calls, run once the shared checks have passed; each reports its own
  // failures. OpenContext sets providerIndex_.
  enum class SessionKey { kEncryption, kAuthentication };
  bool OpenContext(const wxString& containerName);
  void DropImportedKey();
  bool ImportCheckedBlob(const unsigned char* blob, size_t length);
  bool WrapWithImportedKey(const unsigned char* plaintext, size_t length,
                           std::vector<unsigned char>& out);
  bool DeriveSessionKey(SessionKey which, const unsigned char* key, size_t keyLength,
                        const unsigned char* label, size_t labelLength);
  bool PrepareEncryptionKey();
  bool DeriveKeyBytes(const unsigned char* key, size_t keyLength, const unsigned char* label,
                      size_t labelLength, std::vector<unsigned char>& out);
  bool UseIv(const unsigned char* iv);
  // Encrypts plaintextLength bytes of `buffer` and appends the HMAC; `needed` is their size.
  bool SealChecked(unsigned char* buffer, size_t plaintextLength, size_t needed,
                   size_t& resultLength);

  std::unique_ptr<State> state_;
  std::optional<wxString> containerName_;
  bool ivSet_ = false;
  int options_;
  int providerIndex_ = -1;
  ReportSink sink_;
};
