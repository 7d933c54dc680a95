/*
 * Converts bytes to lower-case hex or padded base64 and decodes base64 back; Base64Value is the
 * inverse of the alphabet table. FromBase64 strips blanks and checks the length, the padding and
 * every digit before it writes any byte.
 */
#include "gear/text/ByteText.h"

#include <cstdint>

namespace lf::byte_text {

namespace {

const char kHexDigits[] = "0123456789abcdef";
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsBlank(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

}  // namespace

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string ToHex(const unsigned char* bytes, size_t count) {
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    text += kHexDigits[bytes[i] >> 4];
    text += kHexDigits[bytes[i] & 0x0f];
  }
  return text;
}

std::string ToBase64(const unsigned char* bytes, size_t count) {
  std::string text;
  if (bytes == nullptr || count == 0) return text;
  // Each started group of three bytes gives four characters: 4 bytes reserve (4+2)/3*4 = 8.
  text.reserve((count + 2) / 3 * 4);
  for (size_t i = 0; i < count; i += 3) {
    const size_t left = count - i;
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (left > 2) group |= bytes[i + 2];
    text += kBase64Alphabet[group >> 18 & 0x3f];
    text += kBase64Alphabet[group >> 12 & 0x3f];
    // A short last group pads: one byte left gives two digits and "==", two bytes give three
    // digits and "=".
    text += left > 1 ? kBase64Alphabet[group >> 6 & 0x3f] : '=';
    text += left > 2 ? kBase64Alphabet[group & 0x3f] : '=';
  }
  return text;
}

bool FromBase64(const std::string& text, std::vector<unsigned char>& out) {
  out.clear();
  std::string body;
  for (char c : text) {
    if (!IsBlank(c)) body += c;
  }
  if (body.empty() || body.size() % 4 != 0) return false;
  // Counts the trailing '=': in "QQ==" the last non-'=' is at 1, so 4-1-1 = 2. An all-'=' text
  // gets npos, which wraps the count to the full length and fails the next check.
  const size_t padding = body.size() - body.find_last_not_of('=') - 1;
  if (padding > 2) return false;
  const size_t digits = body.size() - padding;
  // Only the digits before the trailing padding are checked, so an '=' anywhere else fails here.
  for (size_t i = 0; i < digits; ++i) {
    if (Base64Value(body[i]) < 0) return false;
  }
  out.reserve(body.size() / 4 * 3 - padding);
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < digits; ++i) {
    bits = bits << 6 | static_cast<uint32_t>(Base64Value(body[i]));
    if (++count == 4) {
      for (int shift = 16; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(bits >> shift));
      }
      bits = 0;
      count = 0;
    }
  }
  // What the padding leaves: two digits carry one byte, three carry two.
  bits <<= 6 * (4 - count);
  for (int i = 0, shift = 16; i < count - 1; ++i, shift -= 8) {
    out.push_back(static_cast<unsigned char>(bits >> shift));
  }
  return true;
}

}  // namespace lf::byte_text
