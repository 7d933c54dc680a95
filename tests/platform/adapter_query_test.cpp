/*
 * Tests AdapterQuery, which reads network adapters from a sys/class/net tree under a given root
 * and returns them in index order without loopbacks. It also tests ParseHardwareAddress, which
 * turns colon-separated hex text into bytes.
 */
#include "platform/adapter_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"

using test_support::TempDir;
using lf::AdapterQuery;
using lf::ParseHardwareAddress;

TEST(AdapterQuery, AdaptersInIndexOrderWithoutLoopback) {
  auto adapters = AdapterQuery(std::string(LF_FIXTURES_DIR) + "/machine").Adapters();
  ASSERT_TRUE(adapters);
  std::vector<std::string> names;
  for (const auto& a : *adapters) names.push_back(a.name);
  // Index 2, 3, 4, 10; "weird" has no readable index and comes last.
  EXPECT_EQ(names, (std::vector<std::string>{"wlan0", "eth0", "tun0", "docker0", "weird"}));
  EXPECT_EQ((*adapters)[1].address,
            (std::vector<unsigned char>{0x52, 0x54, 0x11, 0x22, 0x33, 0x44}));
  // tun0 and weird come back with empty addresses rather than being dropped.
  EXPECT_TRUE((*adapters)[2].address.empty());
  EXPECT_TRUE((*adapters)[4].address.empty());
}

TEST(AdapterQuery, NoListAndEmptyList) {
  TempDir tree;
  // A root with no adapter folder at all gives no list, which differs from the empty list below.
  EXPECT_FALSE(AdapterQuery(tree.Path().string()).Adapters());
  tree.Write("sys/class/net/lo/address", "00:00:00:00:00:00\n");  // loopback by its name
  // 0x1009 carries Linux's loopback bit 0x8, so lo2 is dropped by its flags, while lo is dropped
  // by its name alone.
  tree.Write("sys/class/net/lo2/flags", "0x1009\n");              // loopback by its flags
  auto adapters = AdapterQuery(tree.Path().string()).Adapters();
  ASSERT_TRUE(adapters);
  EXPECT_TRUE(adapters->empty());
}

// Groups are exactly two hex digits of either case, joined by single colons, and a 20-byte address
// passes.
TEST(AdapterQuery, HardwareAddressTexts) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<unsigned char> bytes;
  };
  // clang-format off
  const Case cases[] = {
      {"52:54:11:22:33:44", true, {0x52, 0x54, 0x11, 0x22, 0x33, 0x44}},
      {"aA:Ff", true, {0xAA, 0xFF}},
      {"00:00:00:00:00:00:00:00:fe:80:00:00:00:00:00:00:00:00:00:01", true, {0, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"", false, {}},
      {"5", false, {}},
      {"52:", false, {}},
      {"52-54", false, {}},
      {"zz:00", false, {}},
      {"520:54", false, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<unsigned char> bytes;
    EXPECT_EQ(ParseHardwareAddress(c.text, bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
  // Thirty-three zero groups are refused while 20 pass, so the byte count has a ceiling somewhere
  // from 21 to 33.
  std::string tooLong;
  for (int i = 0; i < 33; ++i) tooLong += i ? ":00" : "00";
  std::vector<unsigned char> bytes;
  EXPECT_FALSE(ParseHardwareAddress(tooLong, bytes));
}
