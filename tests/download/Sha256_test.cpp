/*
 * Checks Sha256 against the digests of empty input and "abc", checks that feeding bytes in uneven
 * pieces gives the same digest as one whole Update, and checks that IsHexDigest accepts 64 hex
 * digits of either case.
 */
#include "download/Sha256.h"

#include <string>

#include <gtest/gtest.h>

#include "DownloadRun.h"

using lf::Sha256;

namespace {

TEST(Sha256, KnownDigestsAndPiecewiseFeeding) {
  Sha256 sha;
  EXPECT_EQ(sha.HexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  sha.Update("abc", 3);
  EXPECT_EQ(sha.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Fed in uneven pieces, as blocks arrive, the digest is that of the whole.
  const std::string body = PatternBody(1 << 20);
  Sha256 whole;
  whole.Update(body.data(), body.size());
  const std::string expected = whole.HexDigest();
  // Steps grow 1, 10, 37, 118, ..., and min clips the last piece. sha has already digested "abc",
  // so this passes only if HexDigest leaves it ready to start afresh.
  for (size_t at = 0, step = 1; at < body.size(); at += step, step = step * 3 + 7)
    sha.Update(body.data() + at, std::min(step, body.size() - at));
  EXPECT_EQ(sha.HexDigest(), expected);
}

TEST(Sha256, HexDigestForm) {
  const std::string good(64, 'a');
  EXPECT_TRUE(Sha256::IsHexDigest(good));
  EXPECT_TRUE(Sha256::IsHexDigest("0123456789ABCDEFabcdef" + std::string(42, '0')));
  // Wrong lengths, a non-hex letter, and a space at either end must all be rejected.
  for (const std::string& bad :
       {std::string(), std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
        std::string(63, 'a') + " ", " " + std::string(63, 'a')})
    EXPECT_FALSE(Sha256::IsHexDigest(bad)) << bad;
}

}  // namespace
