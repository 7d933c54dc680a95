/*
 * Tests the byte-to-text helpers: hex digit values and lowercase hex output, Base64 encoding
 * compared against a reference encoder, and a decoder with strict rules. Decoding returns false
 * for empty or malformed text and then leaves the output vector empty.
 */
#include "gear/text/ByteText.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NoiseBytes.h"
#include "ReferenceBase64.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The noise is seeded, so a failing size reproduces the same bytes every run.
Bytes RandomBytes(size_t size, unsigned seed) {
  const std::string noise = test_support::NoiseBytes(size, seed);
  return Bytes(noise.begin(), noise.end());
}

}  // namespace

TEST(ByteText, HexDigitsOfEitherCaseAndNothingElse) {
  // Every char value, including the negative ones where char is signed, must map to -1 unless it
  // is a hex digit.
  for (int c = -128; c < 128; ++c) {
    const char ch = static_cast<char>(c);
    int expected = -1;
    if (ch >= '0' && ch <= '9') expected = ch - '0';
    if (ch >= 'a' && ch <= 'f') expected = ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') expected = ch - 'A' + 10;
    EXPECT_EQ(lf::byte_text::HexValue(ch), expected) << c;
  }
  const Bytes bytes = {0x00, 0x0f, 0xa5, 0xff, 0x10};
  EXPECT_EQ(lf::byte_text::ToHex(bytes.data(), bytes.size()), "000fa5ff10");
  EXPECT_EQ(lf::byte_text::ToHex(nullptr, 0), "");
}

TEST(ByteText, Base64MatchesTheReferenceAndReadsBackForEveryRemainder) {
  // Sizes 0 to 69 hit each remainder of size modulo 3, which decides the padding, many times over.
  // back starts non-empty to prove that decoding replaces its content.
  for (size_t size = 0; size < 70; ++size) {
    const Bytes bytes = RandomBytes(size, static_cast<unsigned>(size));
    const std::string text = lf::byte_text::ToBase64(bytes.data(), bytes.size());
    EXPECT_EQ(text, test_support::ReferenceBase64(bytes)) << size;
    Bytes back = {1, 2, 3};
    // Size 0 encodes to an empty string, which decoding rejects.
    EXPECT_EQ(lf::byte_text::FromBase64(text, back), size != 0) << size;
    EXPECT_EQ(back, bytes) << size;
  }
}

TEST(ByteText, Base64DecodingRules) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    Bytes bytes;
  } const cases[] = {
      {"plain", "TWFu", true, {'M', 'a', 'n'}},
      {"one padding", "TWE=", true, {'M', 'a'}},
      {"two paddings", "TQ==", true, {'M'}},
      {"pasted with breaks and blanks", " TW\r\nFu\tTQ= =\n", true, {'M', 'a', 'n', 'M'}},
      {"top of the alphabet", "+/+/", true, {0xfb, 0xff, 0xbf}},
      {"empty", "", false, {}},
      {"only blanks", " \r\n\t", false, {}},
      {"length not a multiple of 4", "TWFuT", false, {}},
      {"three paddings", "T===", false, {}},
      {"four paddings", "====", false, {}},
      {"padding inside", "TW=u", false, {}},
      {"foreign character", "TW*u", false, {}},
      {"URL alphabet", "TW-_", false, {}},
      {"non-ASCII", "TW\xC3\xA9", false, {}},
  };
  // Blanks, tabs, CR and LF are skipped anywhere, even between padding characters. What remains
  // must be a multiple of four characters from the standard alphabet, with at most two trailing
  // paddings. The URL alphabet and non-ASCII bytes are refused.
  for (const Case& c : cases) {
    Bytes out = {9};
    EXPECT_EQ(lf::byte_text::FromBase64(c.text, out), c.ok) << c.name;
    EXPECT_EQ(out, c.bytes) << c.name;
  }
}
