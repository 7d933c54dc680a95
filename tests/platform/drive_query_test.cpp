/*
 * Tests DriveQuery against a fixture tree that mirrors /dev, /sys and udev data below a chosen
 * root. Listing, opening, identity reads, SCSI generic grouping and disk descriptions are each
 * answered from fixture files that stand in for devices. Below the real root, or a path climbing
 * back to it, the same files open but every device request fails with ENOTTY. Malformed or
 * oversized attribute files must give bounded or empty fields while Describe still succeeds.
 */
#include "platform/drive_query.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "TempDir.h"

using test_support::TempDir;
using lf::DiskDescription;
using lf::DriveHandle;
using lf::DriveQuery;
using lf::IdentifyBlock;

namespace {

std::string MachineTree() { return std::string(LF_FIXTURES_DIR) + "/machine"; }

// The ATA text of IDENTIFY words first..first+count-1 (high byte first), blanks kept.
std::string AtaText(const IdentifyBlock& block, int first, int count) {
  // Each 16-bit word is stored low byte first, so the byte at 2*i+1 comes first in the text; in
  // the ATA layout, words 10 to 19 hold the serial and 27 to 46 the model.
  std::string text;
  for (int i = first; i < first + count; ++i) {
    text.push_back(static_cast<char>(block[2 * i + 1]));
    text.push_back(static_cast<char>(block[2 * i]));
  }
  return text;
}

}  // namespace

TEST(DriveQuery, ListsWholeAtaDisksInKernelOrder) {
  DriveQuery query(MachineTree());
  // Names sort shorter first and then alphabetically, so /dev/sdz precedes /dev/sdaa.
  EXPECT_EQ(query.AtaDevices(), (std::vector<std::string>{"/dev/hda", "/dev/sda", "/dev/sdb",
                                                          "/dev/sdz", "/dev/sdaa"}));
  EXPECT_EQ(query.BlockDisks(), (std::vector<std::string>{"sda", "nvme0n1", "vda"}));
  TempDir empty;
  // A root with no device tree gives empty lists rather than an error.
  EXPECT_TRUE(DriveQuery(empty.Path().string()).AtaDevices().empty());
  EXPECT_TRUE(DriveQuery(empty.Path().string()).BlockDisks().empty());
}

TEST(DriveQuery, StandInFilesAnswerAsTheDeviceWouldBelowAFixtureRoot) {
  DriveQuery query(MachineTree());
  IdentifyBlock block{};
  int error = 0;
  {
    // The inner scope closes sda before the sdb checks begin.
    DriveHandle sda = query.Open("/dev/sda", false);
    ASSERT_TRUE(sda.IsOpen());
    ASSERT_TRUE(sda.ReadIdentity(block, error));
    // The serial keeps its padding blanks, 20 characters in all.
    EXPECT_EQ(AtaText(block, 10, 10), "WD-WCAV12345678     ");
    EXPECT_EQ(AtaText(block, 27, 20), "WDC WD5000AAKS-00A7B0                   ");
    int version = 0;
    EXPECT_TRUE(sda.PassThroughVersion(version, error));
    IdentifyBlock again{};
    ASSERT_TRUE(sda.PassThroughIdentify(0xEC, again, error));
    // The pass-through answer must match the direct read byte for byte.
    EXPECT_EQ(again, block);
  }
  // A short answer is a failed query; a missing node cannot be opened.
  DriveHandle sdb = query.Open("/dev/sdb", false);
  ASSERT_TRUE(sdb.IsOpen());
  EXPECT_FALSE(sdb.ReadIdentity(block, error));
  EXPECT_EQ(error, EIO);
  EXPECT_FALSE(sdb.PassThroughIdentify(0xEC, block, error));
  DriveHandle missing = query.Open("/dev/sdq", true);
  EXPECT_FALSE(missing.IsOpen());
  // A missing node reports ENOENT when opened, and every later request on the handle fails.
  EXPECT_EQ(missing.OpenError(), ENOENT);
  EXPECT_FALSE(missing.ReadIdentity(block, error));

  // Once moved from, sdb no longer counts as open, so a single handle holds the descriptor.
  DriveHandle moved = std::move(sdb);
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_FALSE(sdb.IsOpen());
}

TEST(DriveQuery, BelowTheRealRootAFileIsNeverTakenForADeviceAnswer) {
  const std::string standIn = MachineTree() + "/dev/sda";
  // The empty root and a path that climbs back to / through .. are treated as the real root.
  for (const std::string& root :
       {std::string("/"), std::string(""), MachineTree() + "/../../../../../../../../.."}) {
    SCOPED_TRACE("root [" + root + "]");
    DriveQuery query(root);
    DriveHandle handle = query.Open(standIn, false);
    ASSERT_TRUE(handle.IsOpen());  // the file opens as a file...
    IdentifyBlock block{};
    int error = 0;
    EXPECT_FALSE(handle.ReadIdentity(block, error));  // ...but the device request fails
    // ENOTTY is what a device request on a regular file reports.
    EXPECT_EQ(error, ENOTTY);
    EXPECT_FALSE(handle.PassThroughIdentify(0xEC, block, error));
    int version = 0;
    EXPECT_FALSE(handle.PassThroughVersion(version, error));
  }
}

TEST(DriveQuery, ScsiGenericDevicesAreGroupedByHost) {
  DriveQuery query(MachineTree());
  int error = 0;
  // Host 1 is absent and reports ENOENT.
  EXPECT_TRUE(query.ScsiHostExists(0, error));
  EXPECT_FALSE(query.ScsiHostExists(1, error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_TRUE(query.ScsiHostExists(2, error));
  // Ordered by channel, target, lun; a link that is no SCSI address is ignored.
  EXPECT_EQ(query.GenericDevicesOfHost(0),
            (std::vector<std::string>{"/dev/sg0", "/dev/sg10", "/dev/sg2"}));
  // sg10 sorts before sg2 because the order is by SCSI address, not by name.
  EXPECT_EQ(query.GenericDevicesOfHost(2), (std::vector<std::string>{"/dev/sg1"}));
  // A host with no devices gives an empty list.
  EXPECT_TRUE(query.GenericDevicesOfHost(3).empty());
}

TEST(DriveQuery, DescribesDisksFromUdevThenSysfs) {
  DriveQuery query(MachineTree());
  struct Case {
    const char* disk;
    std::string vendor, product, revision, serial, bus;
    bool removable;
    bool haveSize;
    uint64_t size;
  };
  const Case cases[] = {
      // udev has the full ATA model (with its escaped blanks) and serial; sysfs only a cut INQUIRY
      // model.
      {"sda", "ATA", "WDC WD5000AAKS-00A7B0   ", "01.03B01", "WD-WCAV12345678", "ata", false, true,
       976773168ull * 512},
      // An NVMe namespace reads its controller's texts.
      {"nvme0n1", "", "Samsung SSD 970 EVO Plus 500GB", "2B2QEXM7", "S4EVNX0N123456", "nvme", false,
       true, 976773168ull * 512},
      {"vda", "", "", "", "virtio-7", "virtio", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk);
    DiskDescription d;
    int error = 0;
    ASSERT_TRUE(query.Describe(c.disk, d, error));
    EXPECT_EQ(d.vendor, c.vendor);
    EXPECT_EQ(d.product, c.product);
    EXPECT_EQ(d.revision, c.revision);
    EXPECT_EQ(d.serial, c.serial);
    EXPECT_EQ(d.bus, c.bus);
    EXPECT_EQ(d.removable, c.removable);
    EXPECT_EQ(d.haveSize, c.haveSize);
    // The size is the sysfs sector count times 512, and vda has no size at all.
    EXPECT_EQ(d.sizeBytes, c.size);
  }
  DiskDescription d;
  int error = 0;
  EXPECT_TRUE(query.Describe("sda", d, error));
  EXPECT_TRUE(d.commandQueueing);
  // Empty, dot-dot, nested and unknown names are all refused.
  for (const char* bad : {"sdq", "", "..", "../block/sda", "sda/device"}) {
    EXPECT_FALSE(query.Describe(bad, d, error)) << bad;
  }
}

TEST(DriveQuery, GarbageAndHugeAttributesAreBoundedTexts) {
  TempDir tree;
  std::string garbage;
  // 70000 bytes covering every byte value, more than the 64 KiB cap checked below.
  for (int i = 0; i < 70000; ++i) garbage.push_back(static_cast<char>(i * 13 + 7));
  // The trailing junk makes the device number unparseable, so the udev file meant for 8:0 is never
  // read.
  tree.Write("sys/block/sda/dev", "8:0junk\n");
  tree.Write("run/udev/data/b8:0", "E:ID_SERIAL_SHORT=should not be read\n");
  tree.Write("sys/block/sda/device/model", garbage);
  // A negative sector count gives no size, and an out-of-range type gives 0.
  tree.Write("sys/block/sda/size", "-5\n");
  tree.Write("sys/block/sda/device/type", "999\n");
  tree.Write("sys/block/sdb/dev", "8:16\n");
  tree.Write("run/udev/data/b8:16", garbage);
  DriveQuery query(tree.Path().string());
  DiskDescription d;
  int error = 0;
  ASSERT_TRUE(query.Describe("sda", d, error));
  EXPECT_EQ(d.serial, "");  // "8:0junk" is no device number
  EXPECT_LE(d.product.size(), 64u * 1024);
  EXPECT_FALSE(d.haveSize);
  EXPECT_EQ(d.deviceType, 0);
  // A garbage udev file for sdb must still let Describe succeed.
  ASSERT_TRUE(query.Describe("sdb", d, error));
}
