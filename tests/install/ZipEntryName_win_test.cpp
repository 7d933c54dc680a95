// The names Windows cannot hold: an entry that Split finds safe may still name a device, a
// stream or something Windows would store under another name.
#include "install/ZipEntryName.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ZipEntryNameTest, WindowsRefusesNamesItCannotHoldInAnySegment) {
  const std::pair<std::string, bool> cases[] = {
      {"fine.txt", true},
      {"dir/sub/fine.txt", true},
      {"Gr\xC3\xBC\xC3\x9F"
       "e/\xED\x95\x9C\xEA\xB5\xAD.txt",
       true},
      {"dir/", true},
      {"nul.txt.bak", false},  // a device, whatever follows the first dot
      {"NUL", false},
      {"com1.txt", false},
      {"Lpt9", false},
      {"aux/inside.txt", false},
      {"con /x", false},
      {"com10.txt", true},
      {"lpt0", true},
      {"nullish.txt", true},
      {"fine.txt:hidden", false},  // a stream of fine.txt
      {"1:x", false},
      {"trailing.", false},
      {"dir./x", false},
      {"blank ", false},
      {"dir /x", false},
      {"q?.txt", false},
      {"a*b", false},
      {"a<b>", false},
      {"a|b", false},
      {"say\"hi\"", false},
      {"tab\tname", false},
      {std::string(255, 'n'), true},
      {std::string(256, 'n'), false},
  };
  for (const auto& [name, held] : cases) {
    SCOPED_TRACE(name);
    const lf::zip_name::EntryPath path = lf::zip_name::Split(name);
    ASSERT_TRUE(path.safe);
    EXPECT_EQ(lf::zip_name::SystemHolds(path), held);
  }
}

}  // namespace
