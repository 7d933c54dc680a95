// Linux's readers against fixture trees of /dev, /sys, /run and /proc.
#include "report/diskInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DiskInfoTestSupport.h"
#include "TempDir.h"

using disk_test::IdentifierText;
using disk_test::IdentifyBytes;
using disk_test::kUnit;
using disk_test::TodaysTraceName;
using test_support::ReadFileText;
using test_support::TempDir;

namespace {

// Appends a tree name to LF_FIXTURES_DIR, a directory the build supplies. The result goes to
// SetSystemRoot, so the readers resolve /dev, /sys, /run and /proc beneath it.
std::string Fixture(const std::string& tree) { return std::string(LF_FIXTURES_DIR) + "/" + tree; }
// Per the comments of the tests that use it, this tree holds several sources at once: hda and sda
// as disks, and lo, wlan0 and eth0 as adapters. This lets one object run reader after reader
// against it.
std::string PlatformMachineTree() {
  return std::string(LF_SOURCE_DIR) + "/tests/platform/fixtures/machine";
}

// The texts are copied into std::string so they outlive the diskInfo that ComputeBelow destroys on
// return.
struct Computed {
  int64_t id;
  std::string serial;
  std::string model;
};

// Mode 0 with a null folder writes no debug output, as the DebugOutput tests show. The id is
// computed in its own statement, before the texts are read, because ComputeMachineId is what fills
// serialNumber and modelNumber.
Computed ComputeBelow(const std::string& root, int mode = 0, const char* folder = nullptr) {
  diskInfo info(mode, folder);
  info.SetSystemRoot(root);
  int64_t id = info.ComputeMachineId();
  return {id, info.serialNumber(), info.modelNumber()};
}

}  // namespace

TEST(MachineId, EachReaderAgainstItsFixtureTree) {
  struct Case {
    const char* tree;
    int64_t id;
    const char* serial;
    const char* model;
  };
  // Most expected ids are a class times kUnit (10^15, as the empty case shows) plus the raw serial
  // number. For example, 160000013112345678 is class 160 plus 13112345678, the raw number of
  // "WD-WCAV12345678". The volume row adds the adapter value on top.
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
  // ComputeBelow makes a fresh diskInfo for each row, so texts found in one tree cannot carry into
  // the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    Computed got = ComputeBelow(Fixture(c.tree));
    EXPECT_EQ(got.id, c.id);
    EXPECT_EQ(got.serial, c.serial);
    EXPECT_EQ(got.model, c.model);
  }
  // An empty model leaves IdentifierText with the serial alone in parentheses.
  Computed noModel = ComputeBelow(Fixture("no-model"));
  EXPECT_EQ(IdentifierText(noModel.id, noModel.model, noModel.serial), "(12345)");
}

TEST(MachineId, NothingReadableGivesTheEmptyClass) {
  TempDir empty;
  diskInfo info(0);
  info.SetSystemRoot(empty.Path().string());
  // With nothing readable, the raw number is 0, so the id is the bare class 180 times kUnit.
  EXPECT_EQ(info.ComputeMachineId(), 180 * kUnit);
  EXPECT_STREQ(info.serialNumber(), "");
  EXPECT_STREQ(info.modelNumber(), "");
  EXPECT_EQ(IdentifierText(180 * kUnit, info.modelNumber(), info.serialNumber()), "()");
  // A second computation starts afresh.
  info.SetSystemRoot(Fixture("admin-rights"));
  // Switching back to the empty tree after a successful run must give empty texts again. This
  // shows that a computation clears the texts of the previous one rather than keeping
  // "WD-WCAV12345678".
  EXPECT_EQ(info.ComputeMachineId(), 160000013112345678LL);
  info.SetSystemRoot(empty.Path().string());
  EXPECT_EQ(info.ComputeMachineId(), 180 * kUnit);
  EXPECT_STREQ(info.serialNumber(), "");
}

// All readers run on one object, so each sees the texts its predecessors left.
TEST(MachineId, ReadersStoreOnlyIntoEmptyTextsButTheVolumeReaderOverwrites) {
  diskInfo info(0);
  info.SetSystemRoot(PlatformMachineTree());
  // hda answers with a serial of blanks, sda with a usable one.
  EXPECT_TRUE(info.ReadPhysicalDriveInNTWithAdminRights());
  EXPECT_STREQ(info.serialNumber(), "WD-WCAV12345678");
  // Whatever these three readers find in this tree, each returns false and the serial stored by
  // the first reader stays unchanged.
  EXPECT_FALSE(info.ReadIdeDriveAsScsiDrive());
  EXPECT_FALSE(info.ReadPhysicalDriveInNTWithZeroRights());
  EXPECT_FALSE(info.ReadPhysicalDriveUsingSmart());
  EXPECT_STREQ(info.serialNumber(), "WD-WCAV12345678");
  // The volume reader replaces both texts even though a disk serial is already set. The model
  // becomes the volume's label.
  EXPECT_TRUE(info.ReadLogicalVolumeInfo());
  // The first block-device mount with a UUID: a device-mapper link and an escaped blank.
  EXPECT_STREQ(info.serialNumber(), "VolNo/-ext4-CCDD-EEFF");
  EXPECT_STREQ(info.modelNumber(), "My Root");
}

// Each row runs one reader on a fresh object through a member pointer. Every row with found false
// also expects an empty serial, so a failing reader stores nothing.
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
    // The parentheses around info.*c.read are required because .* binds more loosely than the
    // call.
    EXPECT_EQ((info.*c.read)(), c.found);
    EXPECT_STREQ(info.serialNumber(), c.serial);
  }
}

// ReadAdapterValue gives 1 when there is no usable adapter list. It gives 0 when adapters exist
// but all have zero in bytes 2 to 5. Otherwise it gives those four bytes as a number.
TEST(MachineId, AdapterValueComesFromTheFirstAdapterWithNonZeroBytes) {
  diskInfo info(0);
  // lo is skipped, wlan0 (index 2) has only zeros, eth0 (index 3) counts.
  info.SetSystemRoot(PlatformMachineTree());
  EXPECT_EQ(info.ReadAdapterValue(), 0x11223344u);

  // The tree grows between calls, so each expectation holds for all files written so far.
  TempDir tree;
  info.SetSystemRoot(tree.Path().string());
  EXPECT_EQ(info.ReadAdapterValue(), 1u);  // no adapter list at all
  tree.Write("sys/class/net/lo/type", "772\n");
  EXPECT_EQ(info.ReadAdapterValue(), 1u);  // only loopback
  // Here bytes 2 to 5 are zero, so the non-zero first two bytes do not count.
  tree.Write("sys/class/net/eth0/address", "12:34:00:00:00:00\n");
  EXPECT_EQ(info.ReadAdapterValue(), 0u);  // adapters, but none with non-zero bytes 2 to 5
  // eth0 is still present but zero, so eth1 is the first with a value. Bytes 2 to 5 are 00 00 00
  // 80, giving 0x80.
  tree.Write("sys/class/net/eth1/address", "00:00:00:00:00:80\n");
  EXPECT_EQ(info.ReadAdapterValue(), 0x80u);
}

TEST(DebugOutput, ModeOneWritesToStandardError) {
  diskInfo toStderr(1);
  testing::internal::CaptureStderr();
  toStderr.WriteDebugLine("label", "value");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "label : value\n");

  diskInfo silent(0);
  testing::internal::CaptureStderr();
  silent.WriteDebugLine("label", "value");
  // An unknown mode such as 7 writes nothing, the same as mode 0.
  diskInfo(7).WriteDebugLine("label", "value");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(DebugOutput, TraceOfAComputation) {
  TempDir folder;
  // Mode 2 writes the trace to the file named by TodaysTraceName in the given folder.
  Computed got = ComputeBelow(Fixture("zero-rights"), 2, folder.Path().c_str());
  EXPECT_EQ(got.id, 130000281234567890LL);
  const std::string text = ReadFileText(folder.File(TodaysTraceName()));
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
  // Each search starts where the previous line was found. The expected lines must therefore appear
  // in this order, though other lines may lie between them.
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << line;
    if (found != std::string::npos) at = found;
  }
  // The zero-rights reader already found a serial, so the computation stops before the SMART
  // reader runs.
  EXPECT_EQ(text.find("Trying to read the drive IDs using Smart"), std::string::npos);
}

TEST(MachineId, HostileTreesNeverCrash) {
  TempDir tree;
  std::string garbage;
  // Four kilobytes of non-text bytes, reused as the content of many of the files below.
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>(i * 37 + 11));
  tree.Write("dev/sda", garbage.substr(0, 511));    // one byte short
  tree.Write("dev/sdb", std::string(512, '\xff'));  // every word 0xFFFF
  // An IDENTIFY block whose serial and model bytes are neither letters nor digits.
  tree.Write("dev/sdc", IdentifyBytes("\xc3\xa9\x01\x02", "\x80\x81"));
  tree.Write("dev/sg0", garbage);
  tree.Write("sys/class/scsi_host/host0/x", "");
  std::filesystem::create_directories(tree.Path() / "sys/class/scsi_generic/sg0");
  // The link points outside the sg0 directory to a target that does not exist.
  symlink("../../../0:0:0:0", tree.File("sys/class/scsi_generic/sg0/device").c_str());
  tree.Write("sys/block/sda/dev", garbage);
  tree.Write("sys/block/sdb/dev", "8:16\n");
  tree.Write("run/udev/data/b8:16",
             "E:ID_SERIAL_SHORT=" + garbage + "\nE:ID_MODEL_ENC=\\x\\x4\\x41\\\nE:=\nE\n");
  // 3000 characters, of which the result keeps 999.
  tree.Write("sys/block/sdc/device/serial", std::string(3000, 'Q'));
  // The size is larger than any 64-bit integer.
  tree.Write("sys/block/sdc/size", "99999999999999999999999999\n");
  tree.Write("sys/block/nvme0n1/device/model", garbage);
  tree.Write("sys/block/nvme9999999999999999999n1/dev", "x");
  {
    // A huge attribute: only its beginning is read.
    std::ofstream huge(tree.File("sys/block/sda/device/serial"), std::ios::binary);
    // Seeking 300 MiB and writing one byte makes a file that large, mostly empty, without writing
    // its content.
    huge.seekp(300 << 20);
    huge.put('x');
  }
  // A pipe is never read (it would block).
  ASSERT_EQ(mkfifo(tree.File("sys/block/sda/size").c_str(), 0600), 0);
  tree.Write("proc/self/mounts",
             garbage + "\n/dev/\n/dev/../../x / y\n/dev/sda1 \\\\\\ ext4\n/dev/sda2 /\\0 \\777\n");
  tree.Write("sys/class/net/eth0/address", garbage);
  // The index overflows a 64-bit integer.
  tree.Write("sys/class/net/eth0/ifindex", "-99999999999999999999999\n");

  // The trace folder is the tree itself, so the trace file is written among the files being read.
  Computed got = ComputeBelow(tree.Path().string(), 2, tree.Path().c_str());
  // sdc's serial bytes are not letters or digits, so the long sysfs serial of sdc wins.
  EXPECT_EQ(got.serial, std::string(999, 'Q'));
  // The adapter value counts only for volume serials, so matching with adapter 0 confirms that a
  // disk serial won.
  EXPECT_EQ(got.id, diskInfo::MakeMachineId(got.serial.c_str(), got.model.c_str(), 0));
  // A silent second run gives the same id, so neither the mode nor the trace file now in the tree
  // changes the result.
  Computed again = ComputeBelow(tree.Path().string());
  EXPECT_EQ(again.id, got.id);

  diskInfo info(0);
  info.SetSystemRoot(tree.Path().string());
  // No mount line in this tree yields a usable volume.
  EXPECT_FALSE(info.ReadLogicalVolumeInfo());
  EXPECT_EQ(info.ReadAdapterValue(), 0u);  // eth0's address is unreadable
}
