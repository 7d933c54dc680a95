// The machine identifier's shared part: the identifier arithmetic, the IDENTIFY and
// descriptor texts, the daily trace file, and the identity the configuration loader keeps.
#include "report/diskInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DiskInfoTestSupport.h"
#include "TempDir.h"
#include "report/MachineIdentity.h"

using disk_test::IdentifyWords;
using disk_test::kUnit;
using disk_test::TodaysTraceName;
using lf::ComputeMachineIdentity;
using test_support::ReadFileText;
using test_support::TempDir;

TEST(MachineIdArithmetic, WorkedIdentifiersAndVendorClasses) {
  struct Case {
    const char* serial;
    const char* model;
    uint32_t adapter;
    int64_t raw;
    int64_t id;
  };
  const Case cases[] = {
      {"S1234567890", "Samsung SSD 850 EVO 250GB", 0, 281234567890LL, 130000281234567890LL},
      {"WD-WCAV12345678", "WDC WD5000AAKS-00A7B0", 0, 13112345678LL, 160000013112345678LL},
      {"12345", "", 0, 12345, 180000000000012345LL},
      {"VolNoC-NTFS-1A2B-3C4D", "LOGICALVOLUME", 0x11223344, 14607820314253LL,
       111014608107768273LL},
      {"Z9ZZZZZZZZZZZZZZZZZZ", "ST3320620AS", 0, -6045992585302143435LL, 75007414697856565LL},
      // Nothing readable.
      {"", "", 0, 0, 180 * kUnit},
      // Prefix skips: case-insensitive, five after "WD-W" and "VolN", three after "VBD", never
      // past the end; "-" is passed over, other punctuation counts 0.
      {"wd-wx9", "m", 0, 9, 160 * kUnit + 9},
      {"WD-W", "m", 0, 0, 160 * kUnit},
      {"volnA7", "m", 0, 7, 160 * kUnit + 7},
      {"vBd12", "m", 0, 12, 160 * kUnit + 12},
      {"VB", "m", 0, 31 * 10 + 11, 160 * kUnit + 321},
      {"1-2-3", "m", 0, 123, 160 * kUnit + 123},
      {"1.2 3", "m", 0, 10203, 160 * kUnit + 10203},
      {"Zz", "m", 0, 35 * 10 + 35, 160 * kUnit + 385},
      {"\x80"
       "123",
       "m", 0, 0, 160 * kUnit},
      {"1\xff", "m", 0, 10, 160 * kUnit + 10},
      // Serial rows win over model rows, and test only the serial.
      {"IBM-1", "ADATA", 0, 19321, 112 * kUnit + 19321},
      {"xMAXTORx", "", 0, 353361703, 113 * kUnit + 353361703},
      {"Maxtor", "", 0, 2336167, 113 * kUnit + 2336167},
      {"WDC 1", "", 0, 334201, 114 * kUnit + 334201},
      {"WDC1", "", 0, 33421, 180 * kUnit + 33421},
      {"1", "WDC X", 0, 1, 160 * kUnit + 1},
      {"1", "\x80WDC", 0, 1, 180 * kUnit + 1},
      {"1", " ", 0, 1, 160 * kUnit + 1},
      {"1", "ST3250", 0, 1, 121 * kUnit + 1},
      {"1", "MCG8GC", 0, 1, 122 * kUnit + 1},
      {"1", "LITEONIT", 0, 1, 123 * kUnit + 1},
      {"1", "x ADATA", 0, 1, 124 * kUnit + 1},
      {"1", "HITACHI", 0, 1, 125 * kUnit + 1},
      {"1", "hitachi", 0, 1, 160 * kUnit + 1},
      {"1", "Samsung SSD", 0, 1, 130 * kUnit + 1},
      {"1", "SanDisk", 0, 1, 140 * kUnit + 1},
      {"1", "VFRT", 0, 1, 151 * kUnit + 1},
      // The adapter value counts only for volume serials, as an unsigned 32-bit number.
      {"1", "m", 0xFFFFFFFF, 1, 160 * kUnit + 1},
      {"VolNo", "", 0xFFFFFFFF, 0, 111 * kUnit + 0xFFFFFFFFLL},
      // The remainder keeps the sign: 10^17 + 5 reduces to 5.
      {"100000000000000005", "m", 0, 100000000000000005LL, 160 * kUnit + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("serial [") + c.serial + "] model [" + c.model + "]");
    EXPECT_EQ(diskInfo::MakeRawSerialNumber(c.serial), c.raw);
    EXPECT_EQ(diskInfo::MakeMachineId(c.serial, c.model, c.adapter), c.id);
  }
}

TEST(IdentifyBlock, SerialIsStoredOnlyWhenUsableAndOnlyOnce) {
  struct Case {
    const char* serial;
    bool stored;
    const char* kept;
  };
  const Case cases[] = {
      {"WD-WCAV12345678", true, "WD-WCAV12345678"},
      {"                    ", false, ""},  // twenty blanks
      {"  AB", false, ""},                  // first a blank, no twentieth character
      {"-------------------9", true, "-------------------9"},
      {"  A                 ", false, ""},
      {"", false, ""},
      {"   leading", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.serial + "]");
    diskInfo info(0);
    auto words = IdentifyWords(c.serial, "MODEL X");
    if (!*c.serial) std::fill(words.begin() + 10, words.begin() + 20, 0u);
    EXPECT_EQ(info.PrintIdeInfo(0, words.data()), c.stored);
    EXPECT_STREQ(info.serialNumber(), c.kept);
    EXPECT_STREQ(info.modelNumber(), c.stored ? "MODEL X" : "");
  }
  diskInfo info(0);
  EXPECT_TRUE(info.PrintIdeInfo(0, IdentifyWords("FIRST", "M1").data()));
  EXPECT_FALSE(info.PrintIdeInfo(1, IdentifyWords("SECOND", "M2").data()));
  EXPECT_STREQ(info.serialNumber(), "FIRST");
  EXPECT_STREQ(info.modelNumber(), "M1");
}

TEST(IdentifyBlock, ModelOfBlanksKeepsOneBlankAndIsNotEmpty) {
  diskInfo info(0);
  ASSERT_TRUE(info.PrintIdeInfo(0, IdentifyWords("1", std::string(40, ' ')).data()));
  EXPECT_STREQ(info.modelNumber(), " ");
  EXPECT_EQ(diskInfo::MakeMachineId(info.serialNumber(), info.modelNumber(), 0), 160 * kUnit + 1);
}

TEST(IdentifyBlock, ExtractIdentifyStringCutsTrailingWhiteSpaceOnly) {
  struct Case {
    std::vector<uint32_t> words;
    const char* expected;
  };
  const Case cases[] = {
      {{0x4142, 0x4344}, "ABCD"},
      {{0x2020, 0x4142, 0x2020}, "  AB"},  // leading blanks stay
      {{0x2020, 0x2020, 0x2020}, " "},     // the first character is never cut
      {{0x4109, 0x0A0D}, "A"},             // any white space counts
      {{0x4142, 0x0043}, "AB"},            // a zero byte ends the text
      {{0x4142, 0x2000}, "AB "},           // blanks before a zero byte are not trailing
      {{0x1FF41, 0x4243},
       "\xFF"
       "ABC"},  // one byte per half of the 16-bit word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    uint32_t words[256] = {};
    std::copy(c.words.begin(), c.words.end(), words);
    char text[64];
    EXPECT_EQ(diskInfo::ExtractIdentifyString(words, 0, static_cast<int>(c.words.size()) - 1, text),
              text);
    EXPECT_STREQ(text, c.expected);
  }
}

TEST(DescriptorText, DecodeDescriptorStringRules) {
  struct Case {
    std::string bytes;  // the text placed at offset 4 of a descriptor, with its terminator
    bool swap;
    std::string expected;
  };
  const Case cases[] = {
      {"20203153", true, "S1"},  // hex "  1S", swapped, trimmed
      {"20203153", false, "1S"},
      {"XYZ", true, "YX"},  // odd length: the last character is lost
      {"XYZW", true, "YXWZ"},
      {"Bad\x01text", false, ""},  // not hex, and a byte that is not printable
      {"4a4B4c", false, "JKL"},    // hex digits in either case
      {"4142434", false, "ABC"},   // a single digit left over is dropped
      {"41 42", false, "41 42"},   // blank as "0": 0x04 is not printable, plain text
      {"4 41", false, "@A"},       // blank as "0": "4 " is 0x40
      {"0102", false, "0102"},     // decodes to control bytes: kept as plain text
      {"00414243", false, ""},     // a decoded zero byte ends the text
      {"  S1  ", false, "S1"},
      {"      ", false, ""},     // blanks read as hex zeros
      {"202020", false, "   "},  // decoded blanks only stay unchanged
      {"", false, ""},
      {"\xe9t\xe9", false, ""},  // bytes of 0x80 and above are not printable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.bytes + "]");
    const std::string raw = std::string(4, '\xEE') + c.bytes + '\0';
    const std::vector<unsigned char> descriptor(raw.begin(), raw.end());
    char text[diskInfo::kDescriptorTextSize];
    EXPECT_EQ(
        diskInfo::DecodeDescriptorString(descriptor.data(), descriptor.size(), 4, c.swap, text),
        text);
    EXPECT_EQ(std::string(text), c.expected);
  }
}

TEST(DescriptorText, OffsetsOutsideTheDescriptorAndLongTextsAreBounded) {
  const unsigned char descriptor[] = {'A', 'B', 'C', 'D', 'E'};  // no terminator
  char text[diskInfo::kDescriptorTextSize];
  const int offsets[] = {0, -1, 5, 6, 1 << 30};
  for (int offset : offsets) {
    std::strcpy(text, "stale");
    diskInfo::DecodeDescriptorString(descriptor, sizeof descriptor, offset, false, text);
    EXPECT_STREQ(text, "") << offset;
  }
  diskInfo::DecodeDescriptorString(descriptor, sizeof descriptor, 1, true, text);
  EXPECT_STREQ(text, "CBED");  // reading stops at the end of the descriptor

  std::vector<unsigned char> longPlain(5000, 'x');
  longPlain[0] = 0;
  diskInfo::DecodeDescriptorString(longPlain.data(), longPlain.size(), 1, true, text);
  EXPECT_EQ(std::strlen(text), 998u);  // 999 characters, the odd one lost to the swap
  std::vector<unsigned char> longHex(6001, '4');
  longHex[0] = 0;
  for (size_t i = 2; i < longHex.size(); i += 2) longHex[i] = '1';
  diskInfo::DecodeDescriptorString(longHex.data(), longHex.size(), 1, false, text);
  EXPECT_EQ(std::strlen(text), 999u);
}

TEST(DebugOutput, SilentModesAndTheDailyFile) {
  TempDir folder;
  const std::string file = folder.File(TodaysTraceName());
  const std::string folderPath = folder.Path().string();

  diskInfo silent(0, folderPath.c_str());
  diskInfo other(7, folderPath.c_str());
  silent.WriteDebugLine("label", "value");
  other.WriteDebugLine("label", "value");
  EXPECT_FALSE(std::filesystem::exists(file));

  // The folder is used with or without its final separator.
  diskInfo toFile(2, (folderPath + "/").c_str());
  toFile.WriteDebugLine("first", "1");
  diskInfo(2, folderPath.c_str()).WriteDebugLine("second", std::string(3000, 'v').c_str());
  const std::string text = ReadFileText(file);
  ASSERT_EQ(text.compare(0, 2, "\r\n"), 0);
  EXPECT_EQ(text.substr(10, 13), "> first : 1\r\n");
  EXPECT_EQ(text.substr(23 + 8, 11), "> second : ");
  EXPECT_EQ(text.size(), 23u + 10 + 1023);  // the line "label : value" is cut to 1023 characters

  diskInfo unwritable(2, "/nonexistent/folder");
  unwritable.WriteDebugLine("dropped", "quietly");
}

TEST(MachineIdentityProvider, MatchesASilentComputationOfThisMachine) {
  MachineIdentity identity = ComputeMachineIdentity();
  diskInfo info(0);
  EXPECT_EQ(identity.id, info.ComputeMachineId());
  EXPECT_EQ(identity.serialNumber, wxString::FromUTF8(info.serialNumber()));
  EXPECT_EQ(identity.modelNumber, wxString::FromUTF8(info.modelNumber()));
}
