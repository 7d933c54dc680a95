#include "report/diskInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "report/MachineIdentity.h"

using lf::ComputeMachineIdentity;
using test_support::ReadFileText;
using test_support::TempDir;

namespace {

constexpr int64_t kUnit = diskInfo::kClassUnit;

std::string Fixture(const std::string& tree) { return std::string(LF_FIXTURES_DIR) + "/" + tree; }
std::string PlatformMachineTree() {
  return std::string(LF_SOURCE_DIR) + "/tests/platform/fixtures/machine";
}

// Stores `text` from word `first` on as an IDENTIFY string: first character in the high byte.
void PutAtaString(uint32_t words[256], int first, int count, const std::string& text) {
  std::string padded = text;
  padded.resize(static_cast<size_t>(count) * 2, ' ');
  for (int i = 0; i < count; ++i) {
    words[first + i] = static_cast<unsigned char>(padded[2 * i]) << 8 |
                       static_cast<unsigned char>(padded[2 * i + 1]);
  }
}

std::vector<uint32_t> IdentifyWords(const std::string& serial, const std::string& model) {
  std::vector<uint32_t> words(256, 0);
  PutAtaString(words.data(), 10, 10, serial);
  PutAtaString(words.data(), 27, 20, model);
  PutAtaString(words.data(), 23, 4, "1.0");
  return words;
}

// The 512 bytes a device answers, for stand-in files.
std::string IdentifyBytes(const std::string& serial, const std::string& model) {
  auto words = IdentifyWords(serial, model);
  std::string bytes;
  for (uint32_t w : words) {
    bytes.push_back(static_cast<char>(w & 0xFF));
    bytes.push_back(static_cast<char>(w >> 8));
  }
  return bytes;
}

// The identifier text the configuration loader derives from a computation.
std::string IdentifierText(int64_t id, const std::string& model, const std::string& serial) {
  return id < 180 * kUnit ? "-" : model + "(" + serial + ")";
}

struct Computed {
  int64_t id;
  std::string serial;
  std::string model;
};

Computed ComputeBelow(const std::string& root, int mode = 0, const char* folder = nullptr) {
  diskInfo info(mode, folder);
  info.SetSystemRoot(root);
  int64_t id = info.ComputeMachineId();
  return {id, info.serialNumber(), info.modelNumber()};
}

std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return date;
}

}  // namespace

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

TEST(MachineId, EachReaderAgainstItsFixtureTree) {
  struct Case {
    const char* tree;
    int64_t id;
    const char* serial;
    const char* model;
  };
  const Case cases[] = {
      // An IDENTIFY block from the disk driver.
      {"admin-rights", 160000013112345678LL, "WD-WCAV12345678", "WDC WD5000AAKS-00A7B0"},
      // An IDENTIFY block through a SCSI generic device.
      {"scsi", 75007414697856565LL, "Z9ZZZZZZZZZZZZZZZZZZ", "ST3320620AS"},
      // The disk answers with a serial of blanks; the udev database has the texts.
      {"zero-rights", 130000281234567890LL, "S1234567890", "Samsung SSD 850 EVO 250GB"},
      {"no-model", 180000000000012345LL, "12345", ""},
      // The mounted volume "/" with UUID 1A2B3C4D and adapter bytes 11:22:33:44: the raw
      // number of "/-ntfs-1A2B-3C4D" is 2607820314253.
      {"volume", 111 * kUnit + 2607820314253LL + 0x11223344, "VolNo/-ntfs-1A2B-3C4D",
       "LOGICALVOLUME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    Computed got = ComputeBelow(Fixture(c.tree));
    EXPECT_EQ(got.id, c.id);
    EXPECT_EQ(got.serial, c.serial);
    EXPECT_EQ(got.model, c.model);
  }
  Computed noModel = ComputeBelow(Fixture("no-model"));
  EXPECT_EQ(IdentifierText(noModel.id, noModel.model, noModel.serial), "(12345)");
}

TEST(MachineId, NothingReadableGivesTheEmptyClass) {
  TempDir empty;
  diskInfo info(0);
  info.SetSystemRoot(empty.Path().string());
  EXPECT_EQ(info.ComputeMachineId(), 180 * kUnit);
  EXPECT_STREQ(info.serialNumber(), "");
  EXPECT_STREQ(info.modelNumber(), "");
  EXPECT_EQ(IdentifierText(180 * kUnit, info.modelNumber(), info.serialNumber()), "()");
  // A second computation starts afresh.
  info.SetSystemRoot(Fixture("admin-rights"));
  EXPECT_EQ(info.ComputeMachineId(), 160000013112345678LL);
  info.SetSystemRoot(empty.Path().string());
  EXPECT_EQ(info.ComputeMachineId(), 180 * kUnit);
  EXPECT_STREQ(info.serialNumber(), "");
}

TEST(MachineId, ReadersStoreOnlyIntoEmptyTextsButTheVolumeReaderOverwrites) {
  diskInfo info(0);
  info.SetSystemRoot(PlatformMachineTree());
  // hda answers with a serial of blanks, sda with a usable one.
  EXPECT_TRUE(info.ReadPhysicalDriveInNTWithAdminRights());
  EXPECT_STREQ(info.serialNumber(), "WD-WCAV12345678");
  EXPECT_FALSE(info.ReadIdeDriveAsScsiDrive());
  EXPECT_FALSE(info.ReadPhysicalDriveInNTWithZeroRights());
  EXPECT_FALSE(info.ReadPhysicalDriveUsingSmart());
  EXPECT_STREQ(info.serialNumber(), "WD-WCAV12345678");
  EXPECT_TRUE(info.ReadLogicalVolumeInfo());
  // The first block-device mount with a UUID: a device-mapper link and an escaped blank.
  EXPECT_STREQ(info.serialNumber(), "VolNo/-ext4-CCDD-EEFF");
  EXPECT_STREQ(info.modelNumber(), "My Root");
}

TEST(MachineId, EachDiskReaderFindsItsOwnSource) {
  struct Case {
    const char* tree;
    bool (diskInfo::*read)();
    bool found;
    const char* serial;
  };
  const Case cases[] = {
      {"admin-rights", &diskInfo::ReadPhysicalDriveInNTWithAdminRights, true, "WD-WCAV12345678"},
      {"admin-rights", &diskInfo::ReadPhysicalDriveUsingSmart, true, "WD-WCAV12345678"},
      {"admin-rights", &diskInfo::ReadIdeDriveAsScsiDrive, false, ""},
      {"admin-rights", &diskInfo::ReadPhysicalDriveInNTWithZeroRights, false, ""},
      {"scsi", &diskInfo::ReadIdeDriveAsScsiDrive, true, "Z9ZZZZZZZZZZZZZZZZZZ"},
      {"scsi", &diskInfo::ReadPhysicalDriveInNTWithAdminRights, false, ""},
      {"zero-rights", &diskInfo::ReadPhysicalDriveInNTWithAdminRights, false, ""},
      {"zero-rights", &diskInfo::ReadPhysicalDriveUsingSmart, false, ""},
      {"zero-rights", &diskInfo::ReadPhysicalDriveInNTWithZeroRights, true, "S1234567890"},
      {"volume", &diskInfo::ReadPhysicalDriveInNTWithZeroRights, false, ""},
      {"volume", &diskInfo::ReadLogicalVolumeInfo, true, "VolNo/-ntfs-1A2B-3C4D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    diskInfo info(0);
    info.SetSystemRoot(Fixture(c.tree));
    EXPECT_EQ((info.*c.read)(), c.found);
    EXPECT_STREQ(info.serialNumber(), c.serial);
  }
}

TEST(MachineId, AdapterValueComesFromTheFirstAdapterWithNonZeroBytes) {
  diskInfo info(0);
  // lo is skipped, wlan0 (index 2) has only zeros, eth0 (index 3) counts.
  info.SetSystemRoot(PlatformMachineTree());
  EXPECT_EQ(info.ReadAdapterValue(), 0x11223344u);

  TempDir tree;
  info.SetSystemRoot(tree.Path().string());
  EXPECT_EQ(info.ReadAdapterValue(), 1u);  // no adapter list at all
  tree.Write("sys/class/net/lo/type", "772\n");
  EXPECT_EQ(info.ReadAdapterValue(), 1u);  // only loopback
  tree.Write("sys/class/net/eth0/address", "12:34:00:00:00:00\n");
  EXPECT_EQ(info.ReadAdapterValue(), 0u);  // adapters, but none with non-zero bytes 2 to 5
  tree.Write("sys/class/net/eth1/address", "00:00:00:00:00:80\n");
  EXPECT_EQ(info.ReadAdapterValue(), 0x80u);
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

TEST(DebugOutput, ModesWriteToStandardErrorOrTheDailyFile) {
  TempDir folder;
  const std::string file = folder.File("PII-" + Today() + ".log");

  diskInfo silent(0, folder.Path().c_str());
  diskInfo other(7, folder.Path().c_str());
  testing::internal::CaptureStderr();
  silent.WriteDebugLine("label", "value");
  other.WriteDebugLine("label", "value");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(std::filesystem::exists(file));

  diskInfo toStderr(1);
  testing::internal::CaptureStderr();
  toStderr.WriteDebugLine("label", "value");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "label : value\n");

  // The folder is used with or without its final separator.
  diskInfo toFile(2, (folder.Path().string() + "/").c_str());
  toFile.WriteDebugLine("first", "1");
  diskInfo(2, folder.Path().c_str()).WriteDebugLine("second", std::string(3000, 'v').c_str());
  const std::string text = ReadFileText(file);
  ASSERT_EQ(text.compare(0, 2, "\r\n"), 0);
  EXPECT_EQ(text.substr(10, 13), "> first : 1\r\n");
  EXPECT_EQ(text.substr(23 + 8, 11), "> second : ");
  EXPECT_EQ(text.size(), 23u + 10 + 1023);  // the line "label : value" is cut to 1023 characters

  diskInfo unwritable(2, "/nonexistent/folder");
  unwritable.WriteDebugLine("dropped", "quietly");
}

TEST(DebugOutput, TraceOfAComputation) {
  TempDir folder;
  Computed got = ComputeBelow(Fixture("zero-rights"), 2, folder.Path().c_str());
  EXPECT_EQ(got.id, 130000281234567890LL);
  const std::string text = ReadFileText(folder.File("PII-" + Today() + ".log"));
  const char* expected[] = {
      // The disk's serial of blanks is cut to one blank and not stored.
      "Drive0 SerialNumber :  \r\n",
      "Trying to read the drive IDs using physical access with admin rights : Result (0)",
      "Trying to read the drive IDs using the SCSI back door : Result (0)",
      "STORAGE_DEVICE_DESCRIPTOR contents for drive 0",
      "Serial Number = [S1234567890]",
      "DiskSize = 250059350016",
      "Trying to read the drive IDs using physical access with zero rights : Result (1)",
      "Make Raw Serial Number__________ : 281234567890",
      "Hard Drive Serial Number___________ : S1234567890",
      "Hard Drive Model Number___________ : Samsung SSD 850 EVO 250GB",
      "Computer ID_______________________ : 130000281234567890",
  };
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << line;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(text.find("Trying to read the drive IDs using Smart"), std::string::npos);
}

TEST(MachineId, HostileTreesNeverCrash) {
  TempDir tree;
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>(i * 37 + 11));
  tree.Write("dev/sda", garbage.substr(0, 511));    // one byte short
  tree.Write("dev/sdb", std::string(512, '\xff'));  // every word 0xFFFF
  tree.Write("dev/sdc", IdentifyBytes("\xc3\xa9\x01\x02", "\x80\x81"));
  tree.Write("dev/sg0", garbage);
  tree.Write("sys/class/scsi_host/host0/x", "");
  std::filesystem::create_directories(tree.Path() / "sys/class/scsi_generic/sg0");
  symlink("../../../0:0:0:0", tree.File("sys/class/scsi_generic/sg0/device").c_str());
  tree.Write("sys/block/sda/dev", garbage);
  tree.Write("sys/block/sdb/dev", "8:16\n");
  tree.Write("run/udev/data/b8:16",
             "E:ID_SERIAL_SHORT=" + garbage + "\nE:ID_MODEL_ENC=\\x\\x4\\x41\\\nE:=\nE\n");
  tree.Write("sys/block/sdc/device/serial", std::string(3000, 'Q'));
  tree.Write("sys/block/sdc/size", "99999999999999999999999999\n");
  tree.Write("sys/block/nvme0n1/device/model", garbage);
  tree.Write("sys/block/nvme9999999999999999999n1/dev", "x");
  {
    // A huge attribute: only its beginning is read.
    std::ofstream huge(tree.File("sys/block/sda/device/serial"), std::ios::binary);
    huge.seekp(300 << 20);
    huge.put('x');
  }
  // A pipe is never read (it would block).
  ASSERT_EQ(mkfifo(tree.File("sys/block/sda/size").c_str(), 0600), 0);
  tree.Write("proc/self/mounts",
             garbage + "\n/dev/\n/dev/../../x / y\n/dev/sda1 \\\\\\ ext4\n/dev/sda2 /\\0 \\777\n");
  tree.Write("sys/class/net/eth0/address", garbage);
  tree.Write("sys/class/net/eth0/ifindex", "-99999999999999999999999\n");

  Computed got = ComputeBelow(tree.Path().string(), 2, tree.Path().c_str());
  // sdc's serial bytes are not letters or digits, so the long sysfs serial of sdc wins.
  EXPECT_EQ(got.serial, std::string(999, 'Q'));
  EXPECT_EQ(got.id, diskInfo::MakeMachineId(got.serial.c_str(), got.model.c_str(), 0));
  Computed again = ComputeBelow(tree.Path().string());
  EXPECT_EQ(again.id, got.id);

  diskInfo info(0);
  info.SetSystemRoot(tree.Path().string());
  EXPECT_FALSE(info.ReadLogicalVolumeInfo());
  EXPECT_EQ(info.ReadAdapterValue(), 0u);  // eth0's address is unreadable
}

TEST(MachineIdentityProvider, MatchesASilentComputationOfThisMachine) {
  MachineIdentity identity = ComputeMachineIdentity();
  diskInfo info(0);
  EXPECT_EQ(identity.id, info.ComputeMachineId());
  EXPECT_EQ(identity.serialNumber, wxString::FromUTF8(info.serialNumber()));
  EXPECT_EQ(identity.modelNumber, wxString::FromUTF8(info.modelNumber()));
}
