// The encrypted envelope of one report message: a fresh 32-byte message key per message
// (12 bytes of the key constant, then the SHA-1 of the message), wrapped with the report
// public key, and the message itself in AES-256-CBC with an HMAC-SHA1 appended.
//
//   envelope = "%3d" length of A, A, B (all ASCII, no separators)
//   A = base64 of the RSA-wrapped message key (128 bytes, little-endian byte order)
//   B = base64 of the ciphertext followed by the 20-byte HMAC of the message bytes
//
// The values (public key blob in base64, key constant, IV, key container name) come from the
// build settings. The digest is OpenSSL's on Linux (ReportEnvelope_openssl.cpp) and CryptoAPI's
// on Windows (ReportEnvelope_win.cpp); base64 is our own on both. Owner: the report protocol, on the user-interface thread only; one object
// serves every report of the program's life. Nothing here throws: failures are logged
// (InitReportKey at the error level, EncryptReport at the warning level) and returned.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>

#include "build_settings.h"

class CCryptoAPIHelper;

class ReportEnvelope {
 public:
  // Takes copies of the four report values of `settings`.
  explicit ReportEnvelope(const BuildSettings& settings = GetBuildSettings());
  ~ReportEnvelope();
  ReportEnvelope(const ReportEnvelope&) = delete;
  ReportEnvelope& operator=(const ReportEnvelope&) = delete;

  // Acquires the cipher context and imports the public key. Returns the length of the decoded
  // key blob (148), or 0 after logging why. Call once before the first EncryptReport; a
  // failure leaves every later EncryptReport failing with "Fail to crypt key".
  size_t InitReportKey();

  // Seals `message` (a report's JSON text). The message bytes are its narrow form (the C
  // library's locale, or UTF-8 where that cannot hold it). On success `envelope` holds the
  // envelope text and the result is true; on failure `envelope` is left unchanged.
  bool EncryptReport(const wxString& message, std::string& envelope);

  // Standard base64 with "=" padding and no line breaks; empty for no bytes.
  static wxString ToBase64(const unsigned char* bytes, size_t count);

  // The message bytes EncryptReport encrypts for `message`.
  static std::string MessageBytes(const wxString& message);

 private:
  std::string publicKeyText_;
  std::string keyConstant_;
  std::string iv_;
  wxString containerName_;
  std::shared_ptr<CCryptoAPIHelper> crypto_;
  std::vector<unsigned char> publicKeyBlob_;  // kept after the import, for the object's life
};
