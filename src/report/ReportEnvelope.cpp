#include "report/ReportEnvelope.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include <wx/strconv.h>

#include "gear/log/Logger.h"
#include "report/CCryptoAPIHelper.h"
#include "report/CryptoMessages.h"

using namespace CryptoMessages;

namespace {

constexpr int kCryptoOptions =
    CCryptoAPIHelper::kOptionMayCreateContainer | CCryptoAPIHelper::kOptionDeleteContainer;
constexpr size_t kMessageKeySize = 32;
constexpr size_t kKeyConstantUsed = 12;

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The base64 characters of `text` without the line breaks and blanks a pasted key may carry;
// empty when anything else is wrong with it: a foreign character, misplaced padding, a length
// that is not a multiple of 4.
std::optional<std::string> Base64Body(const std::string& text) {
  std::string body;
  for (char c : text)
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') body += c;
  if (body.empty() || body.size() % 4 != 0) return std::nullopt;
  const size_t padding = body.size() - body.find_last_not_of('=') - 1;
  if (padding > 2) return std::nullopt;
  for (size_t i = 0; i < body.size() - padding; ++i)
    if (Base64Value(body[i]) < 0) return std::nullopt;
  return body;
}

size_t DecodedSize(const std::string& body) {
  const size_t padding = body.size() - body.find_last_not_of('=') - 1;
  return body.size() / 4 * 3 - padding;
}

bool DecodeBase64(const std::string& body, unsigned char* out, size_t size) {
  size_t written = 0;
  uint32_t bits = 0;
  int count = 0;
  for (char c : body) {
    if (c == '=') break;
    bits = bits << 6 | static_cast<uint32_t>(Base64Value(c));
    if (++count == 4) {
      for (int shift = 16; shift >= 0; shift -= 8) {
        if (written == size) return false;
        out[written++] = static_cast<unsigned char>(bits >> shift);
      }
      bits = 0;
      count = 0;
    }
  }
  if (count == 1) return false;
  if (count > 1) {
    bits <<= 6 * (4 - count);
    for (int i = 0, shift = 16; i < count - 1; ++i, shift -= 8) {
      if (written == size) return false;
      out[written++] = static_cast<unsigned char>(bits >> shift);
    }
  }
  return written == size;
}

// The message's length as the platform's wide strings count it: in UTF-16 code units.
size_t Utf16Length(const wxString& text) {
  size_t units = 0;
  for (const wxUniChar c : text) units += c.GetValue() > 0xFFFF ? 2 : 1;
  return units;
}

void Warn(const char* text) { Logger::WarnLog(text); }

}  // namespace

ReportEnvelope::ReportEnvelope(const BuildSettings& settings)
    : publicKeyText_(settings.reportPublicKey ? settings.reportPublicKey : ""),
      keyConstant_(settings.reportKeyConstant ? settings.reportKeyConstant : ""),
      iv_(settings.reportIv ? settings.reportIv : ""),
      containerName_(wxString::FromUTF8(settings.keyContainer ? settings.keyContainer : "")),
      crypto_(std::make_shared<CCryptoAPIHelper>(kCryptoOptions)) {}

ReportEnvelope::~ReportEnvelope() = default;

size_t ReportEnvelope::InitReportKey() {
  try {
    publicKeyBlob_.clear();
    if (!crypto_->AcquireContext(containerName_)) {
      Logger::ErrorLog(kAcquireContext);
      return 0;
    }
    const std::optional<std::string> body = Base64Body(publicKeyText_);
    if (!body) {
      Logger::ErrorLog(kCalculatePublicKey);
      return 0;
    }
    std::vector<unsigned char> blob;
    try {
      blob.resize(DecodedSize(*body));
    } catch (const std::bad_alloc&) {
      Logger::ErrorLog(kAllocatePublicKey);
      return 0;
    }
    if (!DecodeBase64(*body, blob.data(), blob.size())) {
      Logger::ErrorLog(kConvertPublicKey);
      return 0;
    }
    if (!crypto_->ImportKey(blob.data(), blob.size())) {
      Logger::ErrorLog(kImportPublicKey);
      return 0;
    }
    publicKeyBlob_ = std::move(blob);
    return publicKeyBlob_.size();
  } catch (...) {
    return 0;
  }
}

std::string ReportEnvelope::MessageBytes(const wxString& message) {
  // Text the locale's encoding cannot hold goes out as UTF-8 rather than as nothing.
  const wxScopedCharBuffer narrow = message.mb_str(wxConvLibc);
  if (narrow.length() == 0 && !message.empty()) {
    const wxScopedCharBuffer utf8 = message.utf8_str();
    return std::string(utf8.data(), utf8.length());
  }
  return std::string(narrow.data(), narrow.length());
}

wxString ReportEnvelope::ToBase64(const unsigned char* bytes, size_t count) {
  if (!bytes || count == 0) return wxString();
  if (count > (SIZE_MAX / 4 - 1) / 4 * 3 || count > INT32_MAX / 4 * 3) return wxString();
  std::string text(4 * ((count + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), bytes,
                                     static_cast<int>(count));
  if (length < 0) return wxString();
  text.resize(static_cast<size_t>(length));
  return wxString::FromAscii(text.c_str());
}

bool ReportEnvelope::EncryptReport(const wxString& message, std::string& envelope) {
  std::vector<unsigned char> messageKey;
  try {
    struct Cleanse {
      std::vector<unsigned char>& key;
      ~Cleanse() {
        if (!key.empty()) OPENSSL_cleanse(key.data(), key.size());
      }
    } cleanse{messageKey};

    messageKey.resize(kMessageKeySize);
    if (keyConstant_.size() < kMessageKeySize) return Warn(kInitializeKey), false;
    std::memcpy(messageKey.data(), keyConstant_.data(), kMessageKeySize);

    std::string bytes;
    try {
      bytes = MessageBytes(message);
    } catch (const std::bad_alloc&) {
      bytes.clear();
      return Warn(kSaltOfKey), false;
    }
    const size_t hashed = std::min(Utf16Length(message), bytes.size());
    if (!SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), hashed,
              messageKey.data() + kKeyConstantUsed))
      return Warn(kSaltOfKey), false;

    std::vector<unsigned char> wrappedKey;
    if (!crypto_->EncryptWithImportedKey(messageKey.data(), messageKey.size(), wrappedKey))
      return Warn(kCryptKey), false;

    std::vector<unsigned char> plain;
    try {
      plain.assign(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
      return Warn(kReadyData), false;
    }
    if (iv_.size() < CCryptoAPIHelper::kIvSize) return Warn(kReadyKey), false;
    unsigned char iv[CCryptoAPIHelper::kIvSize];
    std::memcpy(iv, iv_.data(), sizeof iv);

    if (!crypto_->SetKeyWithIv(messageKey.data(), messageKey.size(), iv, sizeof iv))
      return Warn(kSetCryptKey), false;
    size_t outputSize = 0;
    if (!crypto_->CipherTextSize(plain.size(), outputSize)) return Warn(kCalculateData), false;
    std::vector<unsigned char> output;
    try {
      output.resize(outputSize);
    } catch (const std::bad_alloc&) {
      return Warn(kAllocateData), false;
    }
    size_t outputLength = output.size();
    if (!crypto_->Encrypt(plain.empty() ? nullptr : plain.data(), plain.size(), output.data(),
                          outputLength))
      return Warn(kCrypt), false;

    const wxString a = ToBase64(wrappedKey.data(), wrappedKey.size());
    const wxString b = ToBase64(output.data(), outputLength);
    char length[16];
    std::snprintf(length, sizeof length, "%3d", static_cast<int>(a.length()));
    envelope = std::string(length) + a.ToStdString() + b.ToStdString();
    return true;
  } catch (...) {
    return false;
  }
}
