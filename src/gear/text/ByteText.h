// Bytes as text and back: hexadecimal digits and base64. Our own code, with no library behind
// it, so that every build of the program (also one without OpenSSL) reads and writes the same.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lf::byte_text {

// The value of one hexadecimal digit of either case; -1 for any other character.
int HexValue(char c);

// Two lower-case hexadecimal digits per byte.
std::string ToHex(const unsigned char* bytes, size_t count);

// Standard base64 (RFC 4648 alphabet) with "=" padding and no line breaks; empty for no bytes.
std::string ToBase64(const unsigned char* bytes, size_t count);

// Decodes standard base64 with "=" padding into `out`. Line breaks, blanks and tabs anywhere
// are passed over, as a pasted text carries them. False, leaving `out` empty, when nothing
// is left, when the length is not a multiple of 4, for more than two "=" or one anywhere but
// at the end, and for any other foreign character. Throws std::bad_alloc as vector does.
bool FromBase64(const std::string& text, std::vector<unsigned char>& out);

}  // namespace lf::byte_text
