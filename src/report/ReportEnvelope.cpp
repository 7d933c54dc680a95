/*
 * Seals one report message for sending. InitReportKey acquires the helper's context for the
 * configured container and imports the base64 public key. EncryptReport then builds a 32-byte
 * message key from the key constant and a SHA-1 of the message, wraps that key with the imported
 * key, and encrypts the message bytes under it with the configured IV. Both methods share one
 * CCryptoAPIHelper, so the import in InitReportKey comes before any EncryptReport. Failures are
 * logged and returned as 0 or false, and catch-all handlers keep exceptions from leaving either
 * method.
 */
#include "report/ReportEnvelope.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gear/log/Logger.h"
#include "gear/text/ByteText.h"
#include "gear/text/NarrowText.h"
#include "platform/digest.h"
#include "report/CCryptoAPIHelper.h"
#include "report/CryptoMessages.h"

using namespace crypto_messages;

namespace {

// Options handed to the helper's constructor, once per ReportEnvelope.
constexpr int kCryptoOptions =
    CCryptoAPIHelper::kOptionMayCreateContainer | CCryptoAPIHelper::kOptionDeleteContainer;
// Message key layout: bytes 0–11 from the key constant, bytes 12–31 the 20-byte SHA-1 digest, so
// 12 + 20 = 32.
constexpr size_t kMessageKeySize = 32;
constexpr size_t kKeyConstantUsed = 12;

// The message's length as the platform's wide strings count it: in UTF-16 code units.
size_t Utf16Length(const wxString& text) {
  size_t units = 0;
  // A code point above 0xFFFF needs a surrogate pair: "a" counts 1, U+1F600 counts 2.
  for (const wxUniChar c : text) units += c.GetValue() > 0xFFFF ? 2 : 1;
  return units;
}

void Warn(const char* text) { Logger::WarnLog(text); }

}  // namespace

// Null settings pointers become empty strings, which later fail the size checks in EncryptReport
// or the base64 decode in InitReportKey.
ReportEnvelope::ReportEnvelope(const BuildSettings& settings)
    : publicKeyText_(settings.reportPublicKey ? settings.reportPublicKey : ""),
      keyConstant_(settings.reportKeyConstant ? settings.reportKeyConstant : ""),
      iv_(settings.reportIv ? settings.reportIv : ""),
      containerName_(wxString::FromUTF8(settings.keyContainer ? settings.keyContainer : "")),
      crypto_(std::make_shared<CCryptoAPIHelper>(kCryptoOptions)) {}

ReportEnvelope::~ReportEnvelope() = default;

size_t ReportEnvelope::InitReportKey() {
  try {
    // Cleared first, so any failed call leaves no blob from an earlier success.
    publicKeyBlob_.clear();
    // The context is acquired before the key is decoded; without it the import has nowhere to go.
    if (!crypto_->AcquireContext(containerName_)) {
      Logger::ErrorLog(kAcquireContext);
      return 0;
    }
    std::vector<unsigned char> blob;
    bool decoded = false;
    try {
      // Allocation failure gets its own log line; a false result means the text was not valid
      // base64.
      decoded = lf::byte_text::FromBase64(publicKeyText_, blob);
    } catch (const std::bad_alloc&) {
      Logger::ErrorLog(kAllocatePublicKey);
      return 0;
    }
    if (!decoded) {
      Logger::ErrorLog(kCalculatePublicKey);
      return 0;
    }
    if (!crypto_->ImportKey(blob.data(), blob.size())) {
      Logger::ErrorLog(kImportPublicKey);
      return 0;
    }
    // The blob is stored only after a successful import, and its size becomes the nonzero result.
    publicKeyBlob_ = std::move(blob);
    return publicKeyBlob_.size();
  } catch (...) {
    Logger::CaughtLog(kInitReportKeyCaught);
    return 0;
  }
}

std::string ReportEnvelope::MessageBytes(const wxString& message) {
  return lf::narrow_text::ForService(message);
}

wxString ReportEnvelope::ToBase64(const unsigned char* bytes, size_t count) {
  return wxString::FromAscii(lf::byte_text::ToBase64(bytes, count).c_str());
}

bool ReportEnvelope::EncryptReport(const wxString& message, std::string& envelope) {
  std::vector<unsigned char> messageKey;
  try {
    // The guard's destructor wipes the message key on every return and on exceptions, because it
    // is declared after messageKey and destroyed before it.
    struct Wipe {
      std::vector<unsigned char>& key;
      ~Wipe() {
        if (!key.empty()) lf::WipeBytes(key.data(), key.size());
      }
    } wipe{messageKey};

    messageKey.resize(kMessageKeySize);
    // All 32 bytes are copied, so the constant must hold at least 32, although bytes 12–31 are
    // overwritten by the digest.
    if (keyConstant_.size() < kMessageKeySize) return Warn(kInitializeKey), false;
    std::memcpy(messageKey.data(), keyConstant_.data(), kMessageKeySize);

    std::string bytes;
    try {
      bytes = MessageBytes(message);
    } catch (const std::bad_alloc&) {
      bytes.clear();
      return Warn(kSaltOfKey), false;
    }
    // Only min(UTF-16 units, narrow bytes) bytes are hashed: a message of 10 units whose narrow
    // form has 14 bytes hashes its first 10 bytes.
    const size_t hashed = std::min(Utf16Length(message), bytes.size());
    if (!lf::Sha1Digest(bytes.data(), hashed, messageKey.data() + kKeyConstantUsed))
      return Warn(kSaltOfKey), false;

    std::vector<unsigned char> wrappedKey;
    // The wrapped key becomes part A of the envelope.
    if (!crypto_->EncryptWithImportedKey(messageKey.data(), messageKey.size(), wrappedKey))
      return Warn(kCryptKey), false;

    std::vector<unsigned char> plain;
    try {
      plain.assign(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
      return Warn(kReadyData), false;
    }
    // The IV text must hold at least kIvSize bytes; only the first kIvSize are used.
    if (iv_.size() < CCryptoAPIHelper::kIvSize) return Warn(kReadyKey), false;
    unsigned char iv[CCryptoAPIHelper::kIvSize];
    std::memcpy(iv, iv_.data(), sizeof iv);

    if (!crypto_->SetKeyWithIv(messageKey.data(), messageKey.size(), iv, sizeof iv))
      return Warn(kSetCryptKey), false;
    // The helper sizes the output for the plaintext length before the buffer is allocated.
    size_t outputSize = 0;
    if (!crypto_->CipherTextSize(plain.size(), outputSize)) return Warn(kCalculateData), false;
    std::vector<unsigned char> output;
    try {
      output.resize(outputSize);
    } catch (const std::bad_alloc&) {
      return Warn(kAllocateData), false;
    }
    // outputLength enters as the buffer's capacity and afterwards gives the count of ciphertext
    // bytes encoded into part B.
    size_t outputLength = output.size();
    // An empty message passes a null pointer with length 0 rather than the data of an empty
    // vector.
    if (!crypto_->Encrypt(plain.empty() ? nullptr : plain.data(), plain.size(), output.data(),
                          outputLength))
      return Warn(kCrypt), false;

    const wxString a = ToBase64(wrappedKey.data(), wrappedKey.size());
    const wxString b = ToBase64(output.data(), outputLength);
    char length[16];
    // The length of part A is right-aligned in three characters: 172 gives "172" and 40 gives "
    // 40"; a length above 999 takes four.
    std::snprintf(length, sizeof length, "%3d", static_cast<int>(a.length()));
    // envelope is assigned only here, so every failure path leaves the caller's string untouched.
    envelope = std::string(length) + a.ToStdString() + b.ToStdString();
    return true;
  } catch (...) {
    Logger::CaughtLog(kEncryptReportCaught);
    return false;
  }
}
