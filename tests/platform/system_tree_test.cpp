/*
 * Tests SystemTree, which maps absolute system paths such as /sys/block onto a root folder so a
 * fake tree in a temporary folder can stand in for the system root. Reads of regular files are
 * capped, pipes and folders are refused, names are listed sorted, and udev data files are parsed
 * into properties. BaseName and UnescapeHexBytes are tested on their own.
 */
#include "platform/system_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "TempDir.h"

using test_support::TempDir;
using lf::BaseName;
using lf::SystemTree;
using lf::UnescapeHexBytes;

TEST(SystemTree, RootsAndPaths) {
  EXPECT_TRUE(SystemTree("/").IsSystemRoot());
  EXPECT_TRUE(SystemTree("").IsSystemRoot());
  // "/tmp/.." resolves to the system root, just as "/" and "" do.
  EXPECT_TRUE(SystemTree("/tmp/..").IsSystemRoot());
  EXPECT_EQ(SystemTree("/").PathOf("/sys/block"), "/sys/block");
  TempDir tree;
  // The trailing "//" on the root does not produce a doubled slash in PathOf.
  SystemTree fixture(tree.Path().string() + "//");
  EXPECT_FALSE(fixture.IsSystemRoot());
  EXPECT_EQ(fixture.PathOf("/sys/block"), tree.Path().string() + "/sys/block");
}

TEST(SystemTree, ReadsAreBoundedAndOnlyOfRegularFiles) {
  TempDir tree;
  SystemTree system(tree.Path().string());
  tree.Write("a/attr", "value \n\n");
  EXPECT_EQ(system.ReadText("/a/attr"), "value \n\n");
  // ReadAttribute drops trailing whitespace, so "value \n\n" becomes "value".
  EXPECT_EQ(system.ReadAttribute("/a/attr"), "value");
  // A limit of 3 returns only the first three bytes.
  EXPECT_EQ(system.ReadText("/a/attr", 3), "val");
  EXPECT_FALSE(system.ReadText("/a/missing"));
  EXPECT_FALSE(system.ReadText("/a"));  // a folder
  ASSERT_EQ(mkfifo(tree.File("a/pipe").c_str(), 0600), 0);
  // A FIFO is refused instead of opened, since opening it would wait for a writer.
  EXPECT_FALSE(system.ReadText("/a/pipe"));  // never blocks on a pipe
  {
    std::ofstream huge(tree.File("a/huge"), std::ios::binary);
    // Seeking to 1 << 30 and writing one byte gives a sparse file of 1073741825 bytes. Reads stop
    // at kTextLimit, and attribute reads stop at 65536 bytes.
    huge.seekp(1 << 30);
    huge.put('x');
  }
  EXPECT_EQ(system.ReadText("/a/huge")->size(), SystemTree::kTextLimit);
  EXPECT_EQ(system.ReadAttribute("/a/huge")->size(), 64u * 1024);
}

TEST(SystemTree, ListsLinksAndUdevProperties) {
  TempDir tree;
  SystemTree system(tree.Path().string());
  EXPECT_FALSE(system.ListNames("/none"));
  tree.Write("d/b", "");
  tree.Write("d/a", "");
  // Names come back sorted even though b was written before a.
  EXPECT_EQ(system.ListNames("/d"), (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(symlink("../../sda1", tree.File("d/link").c_str()), 0);
  // The link target is returned as stored, not resolved. A regular file has none.
  EXPECT_EQ(system.LinkTarget("/d/link"), "../../sda1");
  EXPECT_FALSE(system.LinkTarget("/d/a"));
  EXPECT_TRUE(system.Exists("/d/link"));  // a dangling link still exists
  int error = 0;
  // The optional error pointer receives the errno of the failed lookup.
  EXPECT_FALSE(system.Exists("/d/none", &error));
  EXPECT_EQ(error, ENOENT);

  tree.Write("sys/class/block/sda1/dev", "8:1\n");
  // Only "E:" lines become properties, each split at its first '='. A line without '=' is dropped,
  // an empty value is kept, and for a repeated key the first value wins.
  tree.Write("run/udev/data/b8:1",
             "S:x\nE:ID_FS_UUID=12-34\nE:BROKEN\nE:EMPTY=\nE:A=b=c\nE:ID_FS_UUID=second");
  EXPECT_EQ(system.BlockDeviceNumber("sda1"), "8:1");
  // A name containing a path separator gives an empty result, so lookups cannot leave the block
  // class folder.
  EXPECT_EQ(system.BlockDeviceNumber("../sda1"), "");
  auto properties = system.UdevProperties("8:1");
  EXPECT_EQ(properties["ID_FS_UUID"], "12-34");  // the first one counts
  EXPECT_EQ(properties["A"], "b=c");
  EXPECT_EQ(properties.count("EMPTY"), 1u);
  EXPECT_EQ(properties.count("BROKEN"), 0u);
  EXPECT_TRUE(system.UdevProperties("../b8:1").empty());
}

TEST(SystemTree, TextHelpers) {
  EXPECT_EQ(BaseName("../../sda1"), "sda1");
  EXPECT_EQ(BaseName("sda1/"), "sda1");
  EXPECT_EQ(BaseName("sda1"), "sda1");
  EXPECT_EQ(UnescapeHexBytes("My\\x20Root\\x2f"), "My Root/");
  // Escapes that are incomplete or not hex are left as they are. "\x00" decodes to a single NUL
  // byte.
  EXPECT_EQ(UnescapeHexBytes("\\x2"), "\\x2");
  EXPECT_EQ(UnescapeHexBytes("\\xzz\\"), "\\xzz\\");
  EXPECT_EQ(UnescapeHexBytes("\\x00"), std::string(1, '\0'));
}
