/*
 * Shared, platform-independent half of the report-envelope cipher: it validates arguments, keys
 * and blobs, then hands the real work to the platform hooks (OpenContext, ImportCheckedBlob,
 * DeriveSessionKey, SealChecked and the rest). Every public operation catches all exceptions,
 * turns failures into a report line plus false, and never lets an exception escape. The two
 * Encrypt forms also record a per-thread error code, which they publish on the way out. The
 * required order is AcquireContext, then SetKey or SetKeyWithIv, then SetIv if it was not already
 * given, and only then Encrypt; ImportKey and EncryptWithImportedKey need only the context.
 */
#include "report/CCryptoAPIHelper.h"

#include <cstdint>
#include <cstring>

#include "gear/log/LogLine.h"
#include "report/CryptoMessages.h"

using namespace crypto_messages;

namespace {

// Per-thread error code behind LastError(); each thread sees only the codes set by its own Encrypt
// calls, starting at 0.
thread_local uint32_t lastError = 0;

// Longest report text passed on, in characters; Report cuts anything longer, so a 2000-character
// message arrives as its first 1280.
constexpr size_t kReportLimit = 1280;
// AES block size; CipherTextSize rounds the plaintext length with it and reserves one whole block
// for padding.
constexpr size_t kBlockSize = 16;

// PUBLICKEYBLOB layout: blob header (type, version, reserved, algorithm) then the RSA
// public-key header (magic, bit length, exponent), then the modulus.
constexpr unsigned char kPublicKeyBlob = 0x06;
constexpr unsigned char kBlobVersion = 0x02;
constexpr uint32_t kAlgRsaKeyExchange = 0xA400;
constexpr uint32_t kRsa1Magic = 0x31415352;  // "RSA1"
// Five little-endian 32-bit fields: type/version/reserved at 0, algorithm at 4, magic at 8, bit
// length at 12, exponent at 16; the modulus starts at byte 20.
constexpr size_t kBlobHeaderSize = 20;
constexpr uint32_t kMinModulusBits = 384;
constexpr uint32_t kMaxModulusBits = 16384;

// Little-endian read of four bytes; the caller guarantees four readable bytes at `p`.
uint32_t ReadLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct NamedCode {
  uint32_t code;
  const char* name;
};

// Lookup table for ErrorName only; codes not listed here come back as "Unknown".
constexpr NamedCode kErrorNames[] = {
    {5, "ERROR_ACCESS_DENIED"},
    {6, "ERROR_INVALID_HANDLE"},
    {55, "ERROR_DEV_NOT_EXIST"},
    {87, "ERROR_INVALID_PARAMETER"},
    {234, "ERROR_MORE_DATA"},
    {1008, "ERROR_NO_TOKEN"},
    {0x80090001, "NTE_BAD_UID"},
    {0x80090002, "NTE_BAD_HASH"},
    {0x80090003, "NTE_BAD_KEY"},
    {0x80090004, "NTE_BAD_LEN"},
    {0x80090005, "NTE_BAD_DATA"},
    {0x80090007, "NTE_BAD_VER"},
    {0x80090008, "NTE_BAD_ALGID"},
    {0x80090009, "NTE_BAD_FLAGS"},
    {0x8009000A, "NTE_BAD_TYPE"},
    {0x8009000B, "NTE_BAD_KEY_STATE"},
    {0x8009000C, "NTE_BAD_HASH_STATE"},
    {0x8009000D, "NTE_NO_KEY"},
    {0x8009000E, "NTE_NO_MEMORY"},
    {0x8009000F, "NTE_EXISTS"},
    {0x80090010, "NTE_PERM"},
    {0x80090011, "NTE_NOT_FOUND"},
    {0x80090012, "NTE_DOUBLE_ENCRYPT"},
    {0x80090013, "NTE_BAD_PROVIDER"},
    {0x80090014, "NTE_BAD_PROV_TYPE"},
    {0x80090016, "NTE_BAD_KEYSET"},
    {0x80090017, "NTE_PROV_TYPE_NOT_DEF"},
    {0x80090018, "NTE_PROV_TYPE_ENTRY_BAD"},
    {0x80090019, "NTE_KEYSET_NOT_DEF"},
    {0x8009001A, "NTE_KEYSET_ENTRY_BAD"},
    {0x8009001F, "NTE_BAD_KEYSET_PARAM"},
    {0x80090020, "NTE_FAIL"},
    {0x80090021, "NTE_SYS_ERR"},
    {0x80090022, "NTE_SILENT_CONTEXT"},
    {0x80090025, "NTE_FIXEDPARAMETER"},
    {0x80090026, "NTE_INVALID_HANDLE"},
    {0x80090027, "NTE_INVALID_PARAMETER"},
    {0x80090028, "NTE_BUFFER_TOO_SMALL"},
    {0x8009002B, "NTE_BUFFERS_OVERLAP"},
    {0x8009002C, "NTE_DECRYPTION_FAILURE"},
    {0x8009002D, "NTE_INTERNAL_ERROR"},
};

}  // namespace

uint32_t CCryptoAPIHelper::LastError() { return lastError; }

void CCryptoAPIHelper::KeepLastError(uint32_t code) { lastError = code; }

// Linear scan that returns the first matching entry's name.
const char* CCryptoAPIHelper::ErrorName(uint32_t code) {
  for (const NamedCode& entry : kErrorNames)
    if (entry.code == code) return entry.name;
  return "Unknown";
}

// The three AES key sizes; every public key-taking method refuses other lengths before any
// derivation.
bool CCryptoAPIHelper::ValidKeyLength(size_t length) {
  return length == 16 || length == 24 || length == 32;
}

// Checks run in a fixed order and the first fault wins, so a short blob is always kBadLen even if
// its type byte is also wrong. Worked size: a 1024-bit key has a 128-byte modulus, so the whole
// blob must be exactly 20 + 128 = 148 bytes.
uint32_t CCryptoAPIHelper::PublicKeyBlobFault(const unsigned char* blob, size_t length) {
  if (!blob || length < kBlobHeaderSize) return kBadLen;
  if (blob[0] != kPublicKeyBlob) return kBadType;
  if (blob[1] != kBlobVersion) return kBadVer;
  // The two reserved bytes must be zero.
  if (blob[2] != 0 || blob[3] != 0) return kBadData;
  if (ReadLe32(blob + 4) != kAlgRsaKeyExchange) return kBadAlgId;
  if (ReadLe32(blob + 8) != kRsa1Magic) return kBadData;
  const uint32_t bits = ReadLe32(blob + 12);
  // The bit length must lie between 384 and 16384 and be a whole number of bytes, since the
  // modulus size below is bits / 8.
  if (bits < kMinModulusBits || bits > kMaxModulusBits || bits % 8 != 0) return kBadData;
  const size_t modulusSize = bits / 8;
  // No trailing or missing bytes are tolerated; this exact length also guarantees the modulus
  // reads below stay inside the blob.
  if (length != kBlobHeaderSize + modulusSize) return kBadLen;
  const uint32_t exponent = ReadLe32(blob + 16);
  // The public exponent must be odd and at least 3, so 0, 1 and every even value are refused.
  if (exponent < 3 || exponent % 2 == 0) return kBadData;
  const unsigned char* modulus = blob + kBlobHeaderSize;
  // The modulus is odd and fills its stated bit length.
  if ((modulus[0] & 1) == 0 || (modulus[modulusSize - 1] & 0x80) == 0) return kBadData;
  return 0;
}

// Sends one diagnostic line to the installed sink, or to the platform default when none is set;
// either way the text is first cut to kReportLimit.
void CCryptoAPIHelper::Report(const wxString& text) const {
  const wxString line = text.Left(kReportLimit);
  if (sink_) {
    sink_(line);
    return;
  }
  DefaultReport(line);
}

// `text` is a format taking the code's name and then the numeric code, in that order.
void CCryptoAPIHelper::ReportError(const char* text, uint32_t code) const {
  Report(wxString::Format(text, ErrorName(code), code));
}

// Only inside a catch block; throws nothing, so that no failure leaves an operation.
void CCryptoAPIHelper::ReportCaught(const char* operation) const noexcept {
  try {
    Report(wxString::Format(kCaught, operation, lf::log_line::CaughtText()));
  } catch (...) {
    // The report itself failed (out of memory): the false result is all that is left.
  }
}

// Drops everything: keys and context through ReleaseContext, then the provider index, the
// container name and the IV flag.
void CCryptoAPIHelper::Forget() {
  ReleaseContext(0);
  providerIndex_ = -1;
  containerName_.reset();
  ivSet_ = false;
}

bool CCryptoAPIHelper::AcquireContext(const wxString& containerName) {
  try {
    // Everything is released first, so a failed acquire leaves the object with no context and no
    // keys.
    Forget();
    if (!OpenContext(containerName)) return false;
    // The name is kept only once the context was opened.
    containerName_ = containerName;
    return HasContext();
  } catch (...) {
    ReportCaught(kOperationAcquireContext);
    return false;
  }
}

bool CCryptoAPIHelper::ImportKey(const unsigned char* blob, size_t length) {
  try {
    if (!HasContext()) return false;
    // Any earlier key is dropped before the new blob is checked, so a refused blob leaves no
    // imported key.
    DropImportedKey();
    // The checks are shared by both platforms, so the platform import only ever sees a well-formed
    // blob.
    if (const uint32_t fault = PublicKeyBlobFault(blob, length)) {
      ReportError(kImportFailed, fault);
      return false;
    }
    return ImportCheckedBlob(blob, length);
  } catch (...) {
    ReportCaught(kOperationImportKey);
    return false;
  }
}

bool CCryptoAPIHelper::EncryptWithImportedKey(const unsigned char* plaintext, size_t length,
                                              std::vector<unsigned char>& out) {
  try {
    // Both a context and an imported key are needed; this refusal sends no report.
    if (!HasContext() || !HasImportedKey()) return false;
    return WrapWithImportedKey(plaintext, length, out);
  } catch (...) {
    ReportCaught(kOperationEncryptWithImportedKey);
    return false;
  }
}

bool CCryptoAPIHelper::SetKey(const unsigned char* key, size_t keyLength) {
  try {
    // Both keys, and with them the IV, are destroyed before any check, so every failure path
    // leaves no usable key.
    DestroyEncryptionKey();
    DestroyAuthenticationKey();
    // Each refusal reports its own text and then yields false through the comma operator.
    if (!HasContext()) return Report(kSetKeyProvider), false;
    if (!key) return Report(kSetKeyKeyBuffer), false;
    if (!ValidKeyLength(keyLength)) return Report(kSetKeyKeySize), false;

    static const unsigned char kEncryption[] = "encryption";
    static const unsigned char kAuthentication[] = "authentication";
    // The label lengths count the terminating zero byte, which is hashed with the label.
    if (!DeriveSessionKey(SessionKey::kEncryption, key, keyLength, kEncryption, sizeof kEncryption))
      return Report(kSetKeyDeriveEncryption), false;
    // The platform hook reports its own failure, so nothing is reported here; an encryption key
    // without an authentication key is left behind if the second derivation fails.
    if (!PrepareEncryptionKey()) return false;
    if (!DeriveSessionKey(SessionKey::kAuthentication, key, keyLength, kAuthentication,
                          sizeof kAuthentication))
      return Report(kSetKeyDeriveAuthentication), false;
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
    if (!HasContext()) return Report(kDeriveProvider), false;
    if (!key) return Report(kDeriveKeyBuffer), false;
    if (!ValidKeyLength(keyLength)) return Report(kDeriveKeySize), false;
    if (!label) return Report(kDeriveLabelBuffer), false;
    // The platform derivation runs only after the context, key and label checks.
    return DeriveKeyBytes(key, keyLength, label, labelLength, out);
  } catch (...) {
    ReportCaught(kOperationDeriveKey);
    return false;
  }
}

bool CCryptoAPIHelper::SetIv(const unsigned char* iv, size_t ivLength) {
  try {
    // An IV is accepted only after SetKey, because destroying the encryption key discards the IV.
    if (!HasEncryptionKey()) return Report(kSetIvKey), false;
    if (!iv) return Report(kSetIvBuffer), false;
    if (ivLength != kIvSize) return Report(kSetIvSize), false;
    // ivSet_ stays false when the platform refuses the IV.
    if (!UseIv(iv)) return false;
    ivSet_ = true;
    return true;
  } catch (...) {
    ReportCaught(kOperationSetIv);
    return false;
  }
}

bool CCryptoAPIHelper::SetKeyWithIv(const unsigned char* key, size_t keyLength,
                                    const unsigned char* iv, size_t ivLength) {
  try {
    if (!HasContext()) return Report(kSetKeyWithIvProvider), false;
    if (!key) return Report(kSetKeyWithIvKeyBuffer), false;
    if (!ValidKeyLength(keyLength)) return Report(kSetKeyWithIvKeySize), false;
    if (!iv) return Report(kSetKeyWithIvIvBuffer), false;
    if (ivLength != kIvSize) return Report(kSetKeyWithIvIvSize), false;
    // Both SetKey and SetKeyWithIv report on a failure, so two lines are sent.
    if (!SetKey(key, keyLength)) return Report(kSetKeyWithIvSetKey), false;
    if (!SetIv(iv, ivLength)) return Report(kSetKeyWithIvSetIv), false;
    return true;
  } catch (...) {
    ReportCaught(kOperationSetKeyWithIv);
    return false;
  }
}

// Worked examples: 30 bytes gives 16 + 16 + 20 = 52; 32 bytes gives 32 + 36 = 68, which matches
// PKCS #7 padding adding a full block when the length is already a multiple of 16.
bool CCryptoAPIHelper::CipherTextSize(size_t length, size_t& size) const {
  const size_t extra = kBlockSize + kHmacSize;
  // The check is made before adding `extra`, so the sum below cannot wrap.
  if (length > SIZE_MAX - extra) return false;
  size = length / kBlockSize * kBlockSize + extra;
  return true;
}

// Sets the error code that belongs to the first failing check and reports it; order is key,
// buffer, size, IV.
bool CCryptoAPIHelper::EncryptAllowed(const unsigned char* buffer, size_t bufferSize,
                                      size_t plaintextLength) const {
  if (!HasEncryptionKey()) {
    KeepLastError(kBadKey);
    return Report(kEncrypt1Key), false;
  }
  if (!buffer) {
    KeepLastError(kErrorInvalidUserBuffer);
    return Report(kEncrypt1Buffer), false;
  }
  size_t needed = 0;
  // Overflow in the size calculation counts as a buffer that is too small.
  if (!CipherTextSize(plaintextLength, needed) || bufferSize < needed) {
    KeepLastError(kBufferTooSmall);
    return Report(kEncrypt1TooSmall), false;
  }
  if (!ivSet_) {
    KeepLastError(kInvalidParameter);
    return Report(kEncrypt1NoIv), false;
  }
  return true;
}

bool CCryptoAPIHelper::EncryptInPlace(unsigned char* buffer, size_t bufferSize,
                                      size_t plaintextLength, size_t& resultLength) {
  if (!EncryptAllowed(buffer, bufferSize, plaintextLength)) return false;
  if (!HasAuthenticationKey()) {
    KeepLastError(kBadKey);
    return Report(kEncrypt1HmacCreate), false;
  }
  size_t needed = 0;
  // The result is ignored because EncryptAllowed has already shown this length does not overflow.
  CipherTextSize(plaintextLength, needed);
  if (!SealChecked(buffer, plaintextLength, needed, resultLength)) return false;
  // Only a full success clears the thread's error code.
  KeepLastError(0);
  return true;
}

bool CCryptoAPIHelper::Encrypt(unsigned char* buffer, size_t bufferSize, size_t plaintextLength,
                               size_t& resultLength) {
  // Zeroed first, so every failure, thrown or returned, leaves resultLength at 0.
  resultLength = 0;
  bool ok = false;
  try {
    ok = EncryptInPlace(buffer, bufferSize, plaintextLength, resultLength);
  } catch (...) {
    ReportCaught(kOperationEncrypt1);
    resultLength = 0;
  }
  // Published on every exit, both success and failure.
  PublishLastError();
  return ok;
}

bool CCryptoAPIHelper::Encrypt(const unsigned char* plaintext, size_t plaintextLength,
                               unsigned char* output, size_t& outputLength) {
  bool ok = false;
  try {
    // On entry outputLength is the capacity of `output`; it is zeroed so that any failure returns
    // 0.
    const size_t outputSize = outputLength;
    outputLength = 0;
    const uintptr_t plainStart = reinterpret_cast<uintptr_t>(plaintext);
    const uintptr_t outStart = reinterpret_cast<uintptr_t>(output);
    // The two address ranges count as apart only with at least a one-byte gap. Example: output at
    // 100 with 52 bytes and plaintext at 152 are adjacent, so neither comparison holds and
    // kBuffersOverlap is reported. A null, empty plaintext is always apart.
    const bool apart = (plaintextLength == 0 && !plaintext) || outStart + outputSize < plainStart ||
                       plainStart + plaintextLength < outStart;
    size_t resultLength = 0;
    if (!plaintext && plaintextLength != 0) {
      KeepLastError(kErrorInvalidUserBuffer);
      Report(kEncrypt2Plain);
    } else if (!output) {
      KeepLastError(kErrorInvalidUserBuffer);
      Report(kEncrypt2Cipher);
    } else if (!apart) {
      KeepLastError(kBuffersOverlap);
      Report(kEncrypt2Overlap);
    } else if (plaintextLength > outputSize) {
      KeepLastError(kBufferTooSmall);
      Report(kEncrypt2Prepare);
    } else {
      // The plaintext is copied into `output` and sealed there in place; the in-place Encrypt
      // checks that the capacity covers the full ciphertext size.
      if (plaintextLength > 0) std::memcpy(output, plaintext, plaintextLength);
      if (Encrypt(output, outputSize, plaintextLength, resultLength)) {
        outputLength = resultLength;
        KeepLastError(0);
        ok = true;
      } else {
        // lastError still holds the code the in-place Encrypt set for the failure.
        ReportError(kEncrypt2Failed, lastError);
      }
    }
  } catch (...) {
    ReportCaught(kOperationEncrypt2);
    outputLength = 0;
  }
  PublishLastError();
  return ok;
}
