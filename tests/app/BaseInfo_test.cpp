// The instance key: the same known answers from the Linux build's OpenSSL and the Windows
// build's CryptoAPI, since the key names the lock and the working folder on either system.
#include "app/BaseInfo.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(InstanceKeyTest, IsTheSha1OfTheLocationInLowerCaseHex) {
  struct Case {
    std::string location;
    const char* key;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"http://config.example.com/config/game.xml", "1e61aff1d8334c52cb949ad26cc284dbfcace991"},
      {"C:\\Games\\Lanternfly\\game.xml", "f5dc4eb35a2fa6bc2333a8ca507bc0e786e68133"},
      // Many blocks of the digest.
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location.substr(0, 60));
    EXPECT_EQ(BaseInfo::ComputeInstanceKey(wxString::FromUTF8(c.location.c_str())), c.key);
  }
}

}  // namespace
