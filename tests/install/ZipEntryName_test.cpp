/*
 * Tests the entry name rules that hold on every platform. Split turns an archive entry name into
 * folder and file segments or refuses it. ToUtf8 chooses how to read a name's bytes from the
 * general-purpose flag, the made-by host, the extra field and the bytes themselves. IsValidUtf8 is
 * checked on its own, and UnicodePath builds the extra field that the encoding cases feed to
 * ToUtf8.
 */
#include "install/ZipEntryName.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// One row: the name, whether Split must find it safe, and for safe rows the folders and file it
// must give. A trailing separator gives an empty file.
struct SplitCase {
  const char* name;
  bool safe;
  std::vector<std::string> folders;
  std::string file;
};

// Both slash kinds separate, and empty and "." segments vanish. Any ".." segment refuses the name,
// even one that would stay inside, as in "a/..". Only a letter before a colon is a drive, so "1:x"
// is an ordinary name.
TEST(ZipEntryNameTest, SplitsSafeNamesAndRefusesEveryWayOut) {
  const SplitCase cases[] = {
      {"a.txt", true, {}, "a.txt"},
      {"a/b/c.txt", true, {"a", "b"}, "c.txt"},
      {"a\\b\\c.txt", true, {"a", "b"}, "c.txt"},
      {"a/b\\c.txt", true, {"a", "b"}, "c.txt"},
      {"./a//b/./c", true, {"a", "b"}, "c"},
      {"dir/", true, {"dir"}, ""},
      {"dir\\sub\\", true, {"dir", "sub"}, ""},
      {"dir/.", true, {"dir"}, ""},
      {"...", true, {}, "..."},
      {"a..b/..c", true, {"a..b"}, "..c"},
      {"c:file", false, {}, ""},  // a drive, even without a separator
      {"C:\\windows\\x", false, {}, ""},
      {"z:/x", false, {}, ""},
      {"/etc/passwd", false, {}, ""},
      {"\\server\\share", false, {}, ""},
      {"..", false, {}, ""},
      {"../x", false, {}, ""},
      {"..\\x", false, {}, ""},
      {"a/../../x", false, {}, ""},
      {"a\\..\\x", false, {}, ""},
      {"a/..", false, {}, ""},
      {"a/../", false, {}, ""},
      {"", false, {}, ""},
      {".", false, {}, ""},
      {"./", false, {}, ""},
      {"1:x", true, {}, "1:x"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const lf::zip_name::EntryPath path = lf::zip_name::Split(c.name);
    EXPECT_EQ(path.safe, c.safe);
    // A refused name's segments carry no meaning, so only the verdict is checked.
    if (!c.safe) continue;
    EXPECT_EQ(path.folders, c.folders);
    EXPECT_EQ(path.file, c.file);
  }
}

// Info-ZIP's Unicode path field for `raw` holding `name`, with the checksum `crc` (by default
// the right one).
std::string UnicodePath(const std::string& raw, const std::string& name, long crc = -1) {
  // A negative crc means the checksum of the raw name, which a reader compares the field against.
  if (crc < 0)
    crc = static_cast<long>(
        crc32(0L, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size())));
  std::string field = "up";
  // The data size counts the version byte, the four checksum bytes and the name, and both size and
  // checksum go little-endian. For example, a five-byte name gives size 10, stored as bytes 0x0A
  // 0x00.
  const size_t size = 5 + name.size();
  field += static_cast<char>(size & 0xFF);
  field += static_cast<char>(size >> 8);
  field += '\x01';
  for (int i = 0; i < 4; ++i)
    field += static_cast<char>((static_cast<unsigned long>(crc) >> (8 * i)) & 0xFF);
  return field + name;
}

// The high byte of madeBy is the host (0 DOS, 3 Unix, 19 OS X, 10 NTFS) and the low byte 0x14 the
// spec version. Unflagged names stay UTF-8 from Unix and Mac hosts when valid, but from DOS they
// are read as IBM 437 even when valid; a flagged name that is not valid UTF-8 also falls back to
// IBM 437. A Unicode path field counts only when whole, with a matching checksum and a valid UTF-8
// name; the "other" row shows a stale one is dropped. The leading timestamp shows other fields are
// stepped over.
TEST(ZipEntryNameTest, ChoosesTheEncodingByFlagFieldHostAndBytes) {
  constexpr unsigned long kDos = 0x0014, kUnix = 0x0314, kMac = 0x1314, kNtfs = 0x0A14;
  const std::string umlaut =
      "Gr\xC3\xBC\xC3\x9F"
      "e";  // UTF-8 "Grüße"
  const std::string oem =
      "Gr\x81\xE1"
      "e";  // IBM 437 "Grüße"
  const std::string timestamp("UT\x05\x00\x03\x01\x02\x03\x04", 9);
  // clang-format off
  struct Case {
    const char* what;
    std::string raw;
    unsigned long flags;
    unsigned long madeBy;
    std::string extra;
    std::string utf8;
  } cases[] = {
      {"ASCII", "plain.txt", 0, kDos, "", "plain.txt"},
      {"IBM 437 from DOS", oem, 0, kDos, "", umlaut},
      {"IBM 437 from Unix", oem, 0, kUnix, "", umlaut},  // not valid UTF-8
      {"flagged", umlaut, lf::zip_name::kUtf8Flag, kDos, "", umlaut},
      {"flagged with other bits", "\xED\x95\x9C.txt", lf::zip_name::kUtf8Flag | 8, kNtfs, "", "\xED\x95\x9C.txt"},
      {"flagged but broken", "bad\xFF", lf::zip_name::kUtf8Flag, kUnix, "", "bad\xC2\xA0"},
      {"unflagged UTF-8 from Unix", umlaut, 0, kUnix, "", umlaut},
      {"unflagged UTF-8 from a Mac", umlaut, 0, kMac, "", umlaut},
      {"unflagged UTF-8 from DOS", "\xC3\xBC", 0, kDos, "", "\xE2\x94\x9C\xE2\x95\x9D"},
      {"Unicode path field", oem, 0, kNtfs, timestamp + UnicodePath(oem, umlaut), umlaut},
      {"Unicode path field, stale checksum", oem, 0, kNtfs, UnicodePath(oem, "other", 12345), umlaut},
      {"Unicode path field, cut short", oem, 0, kNtfs, UnicodePath(oem, umlaut).substr(0, 8), umlaut},
      {"Unicode path field, broken UTF-8", oem, 0, kNtfs, UnicodePath(oem, "x\xFF"), umlaut},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lf::zip_name::ToUtf8(c.raw, c.flags, c.madeBy, c.extra), c.utf8);
  }
}

// Over-long forms, surrogates, values past U+10FFFF, cut-short sequences and lone continuation or
// 0xFF bytes are all refused, while the empty string counts as valid.
TEST(ZipEntryNameTest, RecognisesValidUtf8Only) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"ascii", true},
      {"\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // over-long "/"
      {"\xE0\x80\xAF", false},      // over-long "/"
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\x80", false},
      {"\xFF", false},
  };
  for (const auto& [bytes, valid] : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_EQ(lf::zip_name::IsValidUtf8(bytes), valid);
  }
}

}  // namespace
