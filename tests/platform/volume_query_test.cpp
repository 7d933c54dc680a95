/*
 * Checks VolumeQuery against a directory tree that it reads as the machine's root. Mounts parses
 * the mount table under that root into device, mount point and file-system entries, and Describe
 * fills a VolumeInfo with a mount's serial and label. VolumeSerialFromUuid turns UUID text into a
 * 32-bit serial. Each test builds its own VolumeQuery over a root path, calls Mounts first and
 * passes the entries it returns to Describe.
 */
#include "platform/volume_query.h"

#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"

using test_support::TempDir;
using lf::VolumeInfo;
using lf::VolumeQuery;
using lf::VolumeSerialFromUuid;

namespace {

// LF_FIXTURES_DIR is a compile-time macro, so the tree's location is fixed when the test is built.
std::string MachineTree() { return std::string(LF_FIXTURES_DIR) + "/machine"; }

}  // namespace

TEST(VolumeQuery, MountTableKeepsBlockDeviceMountsInOrder) {
  VolumeQuery query(MachineTree());
  auto mounts = query.Mounts();
  ASSERT_TRUE(mounts);
  struct Expected {
    const char* device;
    const char* mountPoint;
    const char* fileSystem;
  };
  // Rows are compared by position, so the parser must keep the file's order. The space in "/mnt/my
  // disk" can only reach the entry by decoding an escape, because mount tables separate fields
  // with spaces.
  const Expected expected[] = {
      {"/dev/root", "/rootfs", "ext4"},   {"/dev/mapper/vg-root", "/mnt/my disk", "ext4"},
      {"/dev/sda1", "/boot/efi", "vfat"}, {"/dev/nvme0n1p2", "/home", "xfs"},
      {"/dev/sdz9", "/srv", "ext4"},
  };
  // Asserting the count first means the indexed loop never reads past either array.
  ASSERT_EQ(mounts->size(), std::size(expected));
  for (size_t i = 0; i < mounts->size(); ++i) {
    EXPECT_EQ((*mounts)[i].device, expected[i].device);
    EXPECT_EQ((*mounts)[i].mountPoint, expected[i].mountPoint);
    EXPECT_EQ((*mounts)[i].fileSystem, expected[i].fileSystem);
  }
}

TEST(VolumeQuery, VolumeSerialAndLabelFromLinksOrTheUdevDatabase) {
  VolumeQuery query(MachineTree());
  auto mounts = query.Mounts();
  ASSERT_TRUE(mounts);
  struct Expected {
    bool found;
    uint32_t serial;
    const char* label;
  };
  // The rows follow the same mount order as the test above. Each serial matches a
  // VolumeSerialFromUuid case below, for example "1A2B-3C4D" gives 0x1A2B3C4D, and
  // "0123456789ABCDEF" keeps its last eight digits, giving 0x89ABCDEF.
  const Expected expected[] = {
      {false, 0, ""},                   // /dev/root has no UUID anywhere
      {true, 0xCCDDEEFF, "My Root"},    // through /dev/mapper's link to dm-0
      {true, 0x1A2B3C4D, ""},           // a FAT serial as by-uuid writes it
      {true, 0x89ABCDEF, "home disk"},  // the udev database, the low half of a 64-bit serial
      {false, 0, ""},
  };
  ASSERT_EQ(mounts->size(), std::size(expected));
  for (size_t i = 0; i < mounts->size(); ++i) {
    // Names the device, so a failure inside the loop shows which row broke.
    SCOPED_TRACE((*mounts)[i].device);
    VolumeInfo info;
    EXPECT_EQ(query.Describe((*mounts)[i], info), expected[i].found);
    // When Describe fails, the test makes no claim about what is left in info.
    if (!expected[i].found) continue;
    EXPECT_EQ(info.serial, expected[i].serial);
    EXPECT_EQ(info.label, expected[i].label);
    EXPECT_EQ(info.fileSystem, (*mounts)[i].fileSystem);
  }
}

TEST(VolumeQuery, MissingOrHostileMountTables) {
  TempDir tree;
  // An empty tree has no mount table, and Mounts then returns an empty result rather than an empty
  // list.
  EXPECT_FALSE(VolumeQuery(tree.Path().string()).Mounts());
  tree.Write("proc/mounts", "/dev/sda1 / ext4 rw 0 0\n");
  auto mounts = VolumeQuery(tree.Path().string()).Mounts();
  ASSERT_TRUE(mounts);
  EXPECT_EQ(mounts->size(), 1u);

  // Lines with fewer than three fields ("/dev/", "/dev/x", blank, spaces only) yield nothing.
  // Octal escapes decode only as three digits with a value up to 255: "\134\040" becomes a
  // backslash and a space, and "\011" becomes a tab.
  std::string hostile = "/dev/\n/dev/x\n\n   \n/dev/a\\0 /\\1 \\777\n/dev/b \\134\\040 t\\011x\n";
  // About 2 MB of single-field lines, none of which may become an entry.
  for (int i = 0; i < 2000; ++i)
    hostile += std::string(1000, static_cast<char>('A' + i % 26)) + "\n";
  // With both files present, only the two hostile entries come back and not the single proc/mounts
  // line, so proc/self/mounts is read first.
  tree.Write("proc/self/mounts", hostile);
  mounts = VolumeQuery(tree.Path().string()).Mounts();
  ASSERT_TRUE(mounts);
  ASSERT_EQ(mounts->size(), 2u);
  EXPECT_EQ((*mounts)[0].device, "/dev/a\\0");  // an escape cut short stays as it is
  EXPECT_EQ((*mounts)[0].fileSystem, "\\777");  // and so does one beyond a byte
  EXPECT_EQ((*mounts)[1].device, "/dev/b");
  EXPECT_EQ((*mounts)[1].mountPoint, "\\ ");
  EXPECT_EQ((*mounts)[1].fileSystem, "t\tx");
  VolumeInfo info;
  // The tree holds only mount tables, so Describe finds no serial or label for /dev/b.
  EXPECT_FALSE(VolumeQuery(tree.Path().string()).Describe((*mounts)[1], info));
}

TEST(VolumeQuery, SerialFromUuidTexts) {
  struct Case {
    const char* uuid;
    bool ok;
    uint32_t serial;
  };
  // Dashes are skipped, only the last eight hex digits count, and "7" is not padded. Empty text,
  // text of dashes only, a space or a non-hex digit all fail.
  const Case cases[] = {
      {"1A2B-3C4D", true, 0x1A2B3C4D},
      {"0123456789ABCDEF", true, 0x89ABCDEF},
      {"3f1b2c4d-5e6f-4711-8899-aabbccddeeff", true, 0xCCDDEEFF},
      {"7", true, 7},
      {"", false, 0},
      {"----", false, 0},
      {"1A2B 3C4D", false, 0},
      {"xyz", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t serial = 0;
    EXPECT_EQ(VolumeSerialFromUuid(c.uuid, serial), c.ok) << c.uuid;
    if (c.ok) {
      EXPECT_EQ(serial, c.serial) << c.uuid;
    }
  }
}
