// The extraction worker's cases that hold on both systems. The archives come from the tools
// each system's file makes them with (UncompressThread_test.h).
#include "UncompressThread_test.h"

#include <string>
#include <vector>

namespace uncompress_test {
namespace {

// ---------------------------------------------------------------------------------------------
// Archives that extract

TEST_F(UncompressTest, PlainZipAppearsBesideTheArchiveWhichIsDeleted) {
  // Extracts a plain archive next to itself and checks the files, the totals, the deleted archive
  // and an empty error log.
  REQUIRE_TOOLS("zip");
  const auto tree = SampleTree();
  const std::string archive = (dest_ / "client.zip").string();
  ASSERT_TRUE(ZipTree(tree, archive));

  const auto events = Extract({archive});

  ExpectCompleted(events, kStartText);
  // The total size and the amount done both equal the sum of the entries' sizes, so folders add
  // nothing to either.
  EXPECT_EQ(events.back().status.totalSize, SizeOf(tree));
  EXPECT_EQ(events.back().status.totalDownloaded, SizeOf(tree));
  EXPECT_FALSE(fs::exists(archive));
  // WithFolders adds a "name/" key with empty text for each folder in the tree, the form in which
  // TreeOf reports folders.
  EXPECT_EQ(TreeOf(dest_), WithFolders(tree));
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(UncompressTest, NumberedVolumesAreJoinedExtractedAndDeleted) {
  REQUIRE_TOOLS("zip", "split");
  const auto tree = SampleTree();
  const std::string whole = dir_.File("x.zip");
  // "-rq0" stores the entries without compression.
  ASSERT_TRUE(ZipTree(tree, whole, "-rq0"));
  // The volumes go into dest_ as x.zip.001, x.zip.002 and x.zip.003.
  ASSERT_TRUE(SplitInThree(whole, (dest_ / "x.zip.").string()));
  ASSERT_TRUE(fs::exists(dest_ / "x.zip.003"));

  // The worker is given only the first volume and must find the other two by their numbers.
  const auto events = Extract({(dest_ / "x.zip.001").string()});

  ExpectCompleted(events, kStartText);
  EXPECT_EQ(events.back().status.totalDownloaded, SizeOf(tree));
  EXPECT_EQ(TreeOf(dest_), WithFolders(tree));  // all three volumes are gone
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(UncompressTest, LoneFirstVolumeIsExtractedUnchanged) {
  REQUIRE_TOOLS("zip");
  const auto tree = SampleTree();
  const std::string whole = dir_.File("x.zip");
  ASSERT_TRUE(ZipTree(tree, whole));
  // The whole archive is copied as x.zip.001, and the volume after it, x.zip.002, is absent. The
  // worker extracts x.zip.001 as a complete zip, deletes it (it is not in the expected tree) and
  // leaves x.zip.003 untouched.
  fs::copy_file(whole, dest_ / "x.zip.001");
  std::ofstream(dest_ / "x.zip.003") << "not the next volume";  // .002 is missing

  const auto events = Extract({(dest_ / "x.zip.001").string()});

  ExpectCompleted(events, kStartText);
  auto expected = WithFolders(tree);
  expected["x.zip.003"] = "not the next volume";
  EXPECT_EQ(TreeOf(dest_), expected);
}

TEST_F(UncompressTest, KeepLeavesArchivesAndVolumesAsTheyWere) {
  REQUIRE_TOOLS("zip", "split");
  const auto tree = SampleTree();
  const std::string whole = dir_.File("x.zip");
  ASSERT_TRUE(ZipTree(tree, whole));
  ASSERT_TRUE(SplitInThree(whole, (dest_ / "x.zip.").string()));
  const fs::path other = dest_ / "sub" / "other.zip";
  fs::create_directories(other.parent_path());
  ASSERT_TRUE(ZipTree({{"other.txt", "other"}}, other.string()));
  // With keep set, everything present before the run must still be there afterwards, so the
  // expected tree starts from the current listing.
  auto expected = TreeOf(dest_);

  const auto events = Extract({(dest_ / "x.zip.001").string(), other.string()}, /*keep=*/true);

  ExpectCompleted(events, kStartText);
  // The 5 is the length of "other", the text of the one entry in sub/other.zip.
  EXPECT_EQ(events.back().status.totalDownloaded, SizeOf(tree) + 5);
  for (const auto& [name, digest] : WithFolders(tree)) expected[name] = digest;
  expected["sub/other.txt"] = "other";
  EXPECT_EQ(TreeOf(dest_), expected);
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(UncompressTest, MissingArchiveIsLoggedAndTheOthersStillExtract) {
  REQUIRE_TOOLS("zip");
  const std::string present = (dest_ / "b.zip").string();
  ASSERT_TRUE(ZipTree({{"b.txt", "bee"}}, present));

  // The missing archive comes first. It must not stop b.zip from extracting, but it still makes
  // the overall status a failure.
  const auto events = Extract({(dest_ / "missing.zip").string(), present});

  ExpectCompleted(events, msg::kFailedKey);
  // Only b.txt is counted: its text "bee" is 3 bytes.
  EXPECT_EQ(events.back().status.totalSize, 3u);
  EXPECT_EQ(events.back().status.totalDownloaded, 3u);
  EXPECT_EQ(TreeOf(dest_), (std::map<std::string, std::string>{{"b.txt", "bee"}}));
  // The missing archive is logged twice: once when the sizes are summed and once when it is
  // opened.
  EXPECT_EQ(Errors(), (std::vector<std::string>{msg::kSizeOpen, msg::kOpen}));
}

TEST_F(UncompressTest, NamesKeepTheirCharactersWhateverTheirEncoding) {
  REQUIRE_TOOLS("python3");
  const std::string archive = (dest_ / "names.zip").string();
  // Raw names without the UTF-8 flag are read as code page 437. For example, bytes 0x81 and 0xE1
  // give "ü" and "ß", backslashes become folder separators, and 0x9C gives "£". raw3 carries the
  // UTF-8 flag, but 0xFF is not valid UTF-8, so it falls back to code page 437 and gives U+00A0.
  // raw4 is read as code page 437 even though it is marked as made on MS-DOS, so C3 BC gives "├╝".
  ASSERT_TRUE(PyZip(
      {{"Grüße-utf8.txt", "1", ""},  // zipfile flags non-ASCII names as UTF-8
       {"raw1", "2",
        "\"raw_name_hex\": \"" +
            HexOf("Gr\x81\xE1"
                  "e-437.txt") +
            "\""},
       {"raw2", "3", "\"raw_name_hex\": \"" + HexOf("dir\\sub\\\x9C.txt") + "\""},
       {"raw3", "4", "\"raw_name_hex\": \"" + HexOf("bad\xFF") + "\", \"utf8_flag\": true"},
       {"raw4", "5", "\"raw_name_hex\": \"" + HexOf("\xC3\xBC-dos") + "\", \"create_system\": 0"},
       {"empty/", "", ""}},
      archive));

  const auto events = Extract({archive});

  ExpectCompleted(events, kStartText);
  EXPECT_EQ(TreeOf(dest_), (std::map<std::string, std::string>{{"Grüße-utf8.txt", "1"},
                                                               {"Grüße-437.txt", "2"},
                                                               {"dir/", ""},
                                                               {"dir/sub/", ""},
                                                               {"dir/sub/£.txt", "3"},
                                                               {"bad\u00A0", "4"},
                                                               {"\u251C\u255D-dos", "5"},
                                                               {"empty/", ""}}));
}

TEST_F(UncompressTest, Zip64ArchiveWithManyEntriesIsRead) {
  REQUIRE_TOOLS("python3");
  // More than 65535 entries needs the ZIP64 end records; names that are passed over keep the
  // test quick while the size pass and the walk still read every entry.
  std::vector<ZipEntry> entries;
  // Each "../skip" name leads outside the folder and has no text, so it is passed over and writes
  // nothing.
  for (int i = 0; i < 66000; ++i) entries.push_back({"../skip" + std::to_string(i), "", ""});
  entries.push_back({"last/one.txt", "the last", "\"zip64\": true"});
  const std::string archive = (dest_ / "many.zip").string();
  ASSERT_TRUE(PyZip(entries, archive));

  const auto events = Extract({archive});

  ExpectCompleted(events, kStartText);
  // 8 is the length of "the last"; the entries that are passed over add nothing to the total size.
  EXPECT_EQ(events.back().status.totalSize, 8u);
  EXPECT_EQ(TreeOf(dest_),
            (std::map<std::string, std::string>{{"last/", ""}, {"last/one.txt", "the last"}}));
}

// Writes 4 GiB and more; run with LF_LARGE_TESTS=1.
TEST_F(UncompressTest, EntryOverFourGibibytesIsExtracted) {
  if (std::getenv("LF_LARGE_TESTS") == nullptr) GTEST_SKIP() << "set LF_LARGE_TESTS=1 to run";
  REQUIRE_TOOLS("python3");
  // 4 GiB plus 12345 bytes, too large for a 32-bit size field, so only the ZIP64 values can give
  // it.
  const uint64_t size = (4ULL << 30) + 12345;
  const std::string archive = (dest_ / "big.zip").string();
  ASSERT_TRUE(PyZip({{"big.bin", "", "\"zip64\": true, \"zeros\": " + std::to_string(size)},
                     {"after.txt", "after", ""}},
                    archive));

  const auto events = Extract({archive});

  ExpectCompleted(events, kStartText);
  // The extra 5 is the length of "after", whose entry follows the large one.
  EXPECT_EQ(events.back().status.totalSize, size + 5);
  EXPECT_EQ(events.back().status.totalDownloaded, size + 5);
  EXPECT_EQ(fs::file_size(dest_ / "big.bin"), size);
  EXPECT_EQ(ReadFileText((dest_ / "after.txt").string()), "after");
  EXPECT_FALSE(fs::exists(archive));
}

// The layout of an entry of more than 4 GiB, on small entries: the values in the ZIP64 field.
TEST_F(UncompressTest, SizesAndOffsetsInTheZip64FieldAreUsed) {
  const std::string text = TextBytes(300000, 11);
  const std::string random = NoiseBytes(70000, 12);
  struct Case {
    const char* name;
    // Each RawEntry gives, in order, its name, its data, whether it is deflated, whether its sizes
    // go in the ZIP64 field, whether its offset goes there, and an explicit field, left empty in
    // these cases.
    std::vector<RawEntry> entries;
    std::string stub;  // bytes in front of the archive, as in a self-extracting one
  };
  // clang-format off
  const Case cases[] = {
      {"sizes, stored", {{"r.bin", random, false, true, false, {}}, {"after.txt", "after", false, false, false, {}}}, ""},
      {"sizes, deflated", {{"t.txt", text, true, true, false, {}}, {"after.txt", "after", true, false, false, {}}}, ""},
      {"offsets", {{"before.txt", "before", false, false, true, {}}, {"r.bin", random, false, false, true, {}}}, ""},
      {"sizes and offsets", {{"t.txt", text, true, true, true, {}}, {"sub/r.bin", random, false, true, true, {}}}, ""},
      {"sizes, behind a stub", {{"t.txt", text, true, true, false, {}}, {"r.bin", random, false, true, false, {}}}, "#!/bin/sh\nexit 0\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    const std::string archive = (dest_ / "z64.zip").string();
    // The stub is written in front of the bytes RawZip produces on its own, so every position in
    // the archive shifts by the stub's length.
    std::ofstream(archive, std::ios::binary) << c.stub + RawZip(c.entries);
    std::map<std::string, std::string> tree;
    // The expected tree is built from the entries themselves; for the case with "sub/r.bin",
    // WithFolders adds "sub/".
    for (const RawEntry& e : c.entries) tree[e.name] = e.data;
    const size_t errorsBefore = Errors().size();

    const auto events = Extract({archive});

    ExpectCompleted(events, kStartText);
    EXPECT_EQ(events.back().status.totalSize, SizeOf(tree));
    EXPECT_EQ(events.back().status.totalDownloaded, SizeOf(tree));
    EXPECT_EQ(TreeOf(dest_), WithFolders(tree));
    EXPECT_EQ(Errors().size(), errorsBefore);
  }
}

// ---------------------------------------------------------------------------------------------
// Hostile and broken archives

TEST_F(UncompressTest, NoEntryNameOrLinkLeadsOutsideTheFolder) {
  REQUIRE_TOOLS("python3");
  const fs::path outside = dir_.Path() / "outside";
  fs::create_directories(outside);
  const std::string absolute = (outside / "abs").string();
  // Names that climb out, use backslashes, are absolute, carry a drive letter or are just ".." are
  // all passed over. The symbolic links "up" and "rel" point outside and are not made, so up/evil8
  // and rel/evil9 land in ordinary folders inside dest_.
  std::vector<ZipEntry> entries = {
      {"../evil1", "x", ""},
      {"a/../../evil2", "x", ""},
      {"..\\evil3", "x", ""},
      {"a\\..\\..\\evil4", "x", ""},
      {absolute, "x", ""},
      {"\\" + absolute.substr(1), "x", ""},
      {"C:\\evil5", "x", ""},
      {"c:evil6", "x", ""},
      {"..", "x", ""},
      {"good/../../outside/evil7", "x", ""},
      {"up", "", "\"symlink\": " + JsonString(outside.string())},
      {"up/evil8", "through the link", ""},
      {"rel", "", "\"symlink\": \"../outside\""},
      {"rel/evil9", "through the link", ""},
      {"raw5", "x", "\"raw_name_hex\": \"" + HexOf("../evil10") + "\", \"utf8_flag\": true"},
      {"fine.txt", "fine", ""},
  };
  const std::string archive = (dest_ / "hostile.zip").string();
  ASSERT_TRUE(PyZip(entries, archive));

  const auto events = Extract({archive});

  ExpectCompleted(events, kStartText);
  // 4 is the length of "fine" and 16 the length of "through the link", which appears twice;
  // nothing else is counted.
  EXPECT_EQ(events.back().status.totalSize, 4u + 16 + 16);
  EXPECT_EQ(events.back().status.totalDownloaded, 4u + 16 + 16);
  EXPECT_EQ(TreeOf(dir_.Path() / "outside"), (std::map<std::string, std::string>{}));
  EXPECT_EQ(TreeOf(dest_), (std::map<std::string, std::string>{{"fine.txt", "fine"},
                                                               {"up/", ""},
                                                               {"up/evil8", "through the link"},
                                                               {"rel/", ""},
                                                               {"rel/evil9", "through the link"}}));
}

// Byte surgery on a real archive of one entry.
struct Damage {
  const char* name;
  bool stored;
  std::function<void(std::string&)> apply;
  std::vector<std::string> errors;
};

TEST_F(UncompressTest, BrokenArchivesFailAndAreKept) {
  REQUIRE_TOOLS("zip");
  const std::string payload = TextBytes(100000, 9);
  // A local header has 30 fixed bytes, with the name length at bytes 26–27 and the extra-field
  // length at bytes 28–29, both little-endian. The data starts after the header, the name and the
  // extra field. For example, the name "first.txt" (9 bytes) with no extra field gives an offset
  // of 39.
  auto dataOffset = [](const std::string& zip) {
    const uint16_t nameLength = static_cast<uint8_t>(zip[26]) | static_cast<uint8_t>(zip[27]) << 8;
    const uint16_t extraLength = static_cast<uint8_t>(zip[28]) | static_cast<uint8_t>(zip[29]) << 8;
    return size_t{30} + nameLength + extraLength;
  };
  // clang-format off
  const Damage cases[] = {
      {"truncated to half", false, [](std::string& z) { z.resize(z.size() / 2); }, {msg::kSizeOpen, msg::kOpen}},
      {"truncated before its end record", false, [](std::string& z) { z.resize(z.size() - 30); }, {msg::kSizeOpen, msg::kOpen}},
      {"not a zip", false, [](std::string& z) { z = "PK\x05\x06 this is no archive"; }, {msg::kSizeOpen, msg::kOpen}},
      {"empty file", false, [](std::string& z) { z.clear(); }, {msg::kSizeOpen, msg::kOpen}},
      {"stored byte flipped (CRC)", true, [&](std::string& z) { z[dataOffset(z) + 500] ^= 0x20; }, {msg::kCrcEntry}},
      {"deflate stream overwritten", false, [&](std::string& z) {for (size_t i = 0; i < 64; ++i) z[dataOffset(z) + 10 + i] = static_cast<char>(0xFF); }, {msg::kReadEntry}},
      {"local header signature", false, [](std::string& z) { z[0] = 'X'; }, {msg::kOpenEntry}},
  };
  // clang-format on
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    const std::string archive = (dest_ / "broken.zip").string();
    // The cases that flip one byte of data need stored data, so that byte 500 of the data is a
    // byte of the text itself; the other cases use the highest compression level.
    ASSERT_TRUE(ZipTree({{"first.txt", payload}}, archive, c.stored ? "-rq0" : "-rq9"));
    std::string bytes = ReadFileText(archive);
    c.apply(bytes);
    // The damaged bytes replace the archive's contents, and ExpectFailsAndKeeps is given the same
    // bytes to check that the archive stays as written.
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    ExpectFailsAndKeeps(archive, bytes, c.errors);
  }
}

// ZIP64 fields cut short, and sizes and offsets that lie.
struct Zip64Lie {
  const char* name;
  RawEntry entry;
  std::vector<std::string> errors;
};

TEST_F(UncompressTest, Zip64FieldsThatLieFailAndTheArchiveIsKept) {
  const std::string text = TextBytes(100000, 13);
  const uint64_t size = text.size();
  const uint64_t compressed = RawDeflate(text).size();
  // 2^40, far past the end of any archive this test writes.
  const uint64_t kHuge = 1ULL << 40;
  // Builds an entry with the given ZIP64 field and its sizes flagged for that field; it is
  // deflated unless told otherwise. offset builds a deflated entry whose offset alone is in the
  // field.
  auto sizes = [&](std::string field, bool deflate = true) {
    return RawEntry{"a.txt", text, deflate, true, false, std::move(field)};
  };
  auto offset = [&](uint64_t at) {
    return RawEntry{"a.txt", text, true, false, true, Zip64Field({at})};
  };
  const std::string kZip64Short = msg::EntryLine(msg::kInfo, "a.txt", msg::kWhyZip64);
  // clang-format off
  const Zip64Lie cases[] = {
      {"no sizes in the field", sizes(Zip64Field({})), {msg::kSizeEntryInfo, kZip64Short}},
      {"one size of two", sizes(Zip64Field({size})), {msg::kSizeEntryInfo, kZip64Short}},
      {"field longer than the extra field", sizes(Zip64Field({size}, 16)), {msg::kSizeEntryInfo, kZip64Short}},
      {"stored, sizes past the archive's end", sizes(Zip64Field({kHuge, kHuge}), false), {msg::kReadEntry}},
      {"stored, largest sizes", sizes(Zip64Field({UINT64_MAX, UINT64_MAX}), false), {msg::kReadEntry}},
      {"compressed size past the archive's end", sizes(Zip64Field({size, kHuge})), {msg::kReadEntry}},
      {"uncompressed size too large", sizes(Zip64Field({size + 1, compressed})), {msg::kReadEntry}},
      {"uncompressed size too small", sizes(Zip64Field({size - 1, compressed})), {msg::kReadEntry}},
      {"offset past the archive's end", offset(kHuge), {msg::kOpenEntry}},
      {"largest offset", offset(UINT64_MAX - 4), {msg::kOpenEntry}},
      {"offset into the data", offset(40), {msg::kOpenEntry}},
  };
  // clang-format on
  for (const Zip64Lie& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    const std::string archive = (dest_ / "lie.zip").string();
    const std::string bytes = RawZip({c.entry});
    std::ofstream(archive, std::ios::binary) << bytes;
    ExpectFailsAndKeeps(archive, bytes, c.errors);
  }
}

struct JoinFault {
  const char* name;
  const char* folderVolume;  // this volume is a folder
};

// One volume is replaced by a folder, so the join cannot read it or write to it. Every volume must
// be left as it was, and exactly one new error line must start with kJoinOpen followed by that
// folder's path.
TEST_F(UncompressTest, JoinThatCannotReadOrWriteDeletesNoVolume) {
  const JoinFault cases[] = {{"later volume unreadable", "x.zip.003"},
                             {"first volume not writable", "x.zip.001"}};
  for (const JoinFault& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    // The other two volumes hold only short text; the join fails on the folder, so they are never
    // read as a zip.
    for (const char* v : {"x.zip.001", "x.zip.002", "x.zip.003"}) {
      if (std::string(v) == c.folderVolume)
        fs::create_directory(dest_ / v);
      else
        std::ofstream(dest_ / v) << "part of " << v;
    }
    const auto before = TreeOf(dest_);
    const size_t errorsBefore = Errors().size();

    const auto events = Extract({(dest_ / "x.zip.001").string()});

    ExpectCompleted(events, msg::kFailedKey);
    EXPECT_EQ(TreeOf(dest_), before);
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), errorsBefore + 1);
    EXPECT_EQ(
        errors.back().rfind(std::string(msg::kJoinOpen) + (dest_ / c.folderVolume).string(), 0), 0u)
        << errors.back();
  }
}

// A zip of four text entries from Info-ZIP, and where each entry's data begins.
struct FourEntries {
  std::string bytes;
  std::map<std::string, std::string> tree;
  // Reads the 16-bit little-endian number at byte at.
  size_t Field(size_t at) const {
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
  }
  // Scans every local header signature and returns the first header whose name-length field equals
  // the name's length and whose name bytes match. Checking the length first keeps "b.txt" from
  // matching a longer name that starts with it. If no header matches, a failure is added and 0 is
  // returned.
  size_t HeaderOf(const std::string& name) const {
    for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos;
         at = bytes.find("PK\x03\x04", at + 1)) {
      if (Field(at + 26) == name.size() && bytes.compare(at + 30, name.size(), name) == 0)
        return at;
    }
    ADD_FAILURE() << name << " not found";
    return 0;
  }
  // The entry's data starts 30 bytes after its header, plus the name and extra-field lengths read
  // from that header.
  size_t DataOf(const std::string& name) const {
    const size_t at = HeaderOf(name);
    return at + 30 + Field(at + 26) + Field(at + 28);
  }
};

TEST_F(UncompressTest, ADamagedEntryIsRemovedAndTheEntriesAfterItAreStillExtracted) {
  REQUIRE_TOOLS("zip");
  struct Case {
    const char* name;
    const char* options;
    std::function<void(FourEntries&)> damage;
    std::string error;
  };
  const Case cases[] = {
      {"deflate stream overwritten", "-rq9",
       [](FourEntries& z) { z.bytes.replace(z.DataOf("b.txt") + 10, 64, 64, '\xFF'); },
       std::string(msg::kReadEntry) + " : b.txt (inflate: "},
      {"stored byte flipped", "-rq0",
       [](FourEntries& z) { z.bytes[z.DataOf("b.txt") + 500] ^= 0x20; },
       msg::EntryLine(msg::kCrcEntry, "b.txt", msg::kWhyCrc)},
      {"local header signature", "-rq9", [](FourEntries& z) { z.bytes[z.HeaderOf("b.txt")] = 'X'; },
       msg::EntryLine(msg::kOpenEntry, "b.txt", msg::kWhyLocalHeader)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    FourEntries zip;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
      zip.tree[name] = TextBytes(20000, name[0]);
    const std::string archive = (dest_ / "four.zip").string();
    ASSERT_TRUE(ZipTree(zip.tree, archive, c.options));
    zip.bytes = ReadFileText(archive);
    c.damage(zip);
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << zip.bytes;
    const size_t errorsBefore = Errors().size();

    const auto events = Extract({archive});

    ExpectCompleted(events, msg::kFailedKey);
    // The archive is compared byte for byte with the damaged bytes written above.
    EXPECT_TRUE(ReadFileText(archive) == zip.bytes) << "the archive changed or is gone";
    auto expected = WithFolders(zip.tree);
    expected.erase("b.txt");
    // When the local header of b.txt is broken, the expected tree has b.txt as an empty file
    // instead of no b.txt.
    if (std::string(c.name) == "local header signature") expected["b.txt"] = "";
    auto tree = TreeOf(dest_);
    // four.zip is taken out of the listing because it stays after the failure and its bytes are
    // checked above.
    tree.erase("four.zip");
    EXPECT_EQ(tree, expected);
    const auto errors = Errors();
    // Only the lines logged for this case are checked, and there must be a single line starting
    // with c.error.
    ExpectLinesStartWith(
        std::vector<std::string>(errors.begin() + static_cast<long>(errorsBefore), errors.end()),
        {c.error});
  }
}

TEST_F(UncompressTest, AnArchiveWithNoEntriesSucceedsAndIsDeleted) {
  REQUIRE_TOOLS("python3");
  const std::string empty = (dest_ / "empty.zip").string();
  ASSERT_TRUE(PyZip({}, empty));
  // 22 bytes is an end-of-central-directory record alone, with no entries and no comment.
  ASSERT_EQ(fs::file_size(empty), 22u);
  const std::string commented = (dest_ / "commented.zip").string();
  // A hand-made end record: the signature, 16 zero bytes for the counts, sizes and offset, a
  // comment length of 5 (little-endian), then the comment "hello".
  std::ofstream(commented, std::ios::binary) << std::string("PK\x05\x06", 4) +
                                                    std::string(16, '\0') +
                                                    std::string("\x05\x00", 2) + "hello";
  const std::string other = (dest_ / "other.zip").string();
  ASSERT_TRUE(PyZip({{"x.txt", "x", ""}}, other));

  const auto events = Extract({empty, commented, other});

  ExpectCompleted(events, kStartText);
  // Only x.txt is counted: its text "x" is 1 byte. The two archives without entries end without an
  // error.
  EXPECT_EQ(events.back().status.totalSize, 1u);
  EXPECT_EQ(TreeOf(dest_), (std::map<std::string, std::string>{{"x.txt", "x"}}));
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// Stopping

TEST_F(UncompressTest, StopDuringExtractionKeepsWhatIsDoneAndTheArchive) {
  REQUIRE_TOOLS("python3");
  // A small file first: the first progress notice comes once it is whole. Then 100 MiB stored:
  // long enough to stop half way, quick to make.
  const std::string first = TextBytes(1000, 8);
  std::vector<ZipEntry> entries = {{"first.txt", first, ""}};
  for (int i = 0; i < 100; ++i) {
    entries.push_back(
        {"part" + std::to_string(1000 + i) + ".bin", "", "\"zeros\": 1048576, \"stored\": true"});
  }
  const std::string archive = (dest_ / "slow.zip").string();
  ASSERT_TRUE(PyZip(entries, archive));

  Worker worker({archive}, &texts_);
  // Age the progress gate so that the first block already posts progress.
  wxStopWatch aged;
  ASSERT_TRUE(WaitFor([&] { return aged.Time() > 250; }));
  ASSERT_TRUE(worker.Start());
  // Waits for the first progress notice, or for the worker to end if no notice comes.
  ASSERT_TRUE(worker.Until([](const EventSink& s) { return s.HasProgress() || s.Ended(); }));
  EXPECT_TRUE(worker.Stop());
  ASSERT_TRUE(worker.Finish());

  const auto& events = worker.Events();
  EXPECT_EQ(events.back().id, ID_UNCOMPRESS_STOPPED);
  EXPECT_EQ(events.back().status.code, STATUS_UNCOMPRESS_STOPPED);
  // The total size is counted before extraction starts: 100 MiB of parts plus the 1000 bytes of
  // first.txt.
  EXPECT_EQ(events.back().status.totalSize, (100u << 20) + first.size());
  // Less than the parts' total was done when the stop came.
  EXPECT_LT(events.back().status.totalDownloaded, 100u << 20);
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_TRUE(ReadFileText((dest_ / "first.txt").string()) == first);
  // The last part never appears, so no part beyond the stop is left in the folder.
  EXPECT_FALSE(fs::exists(dest_ / "part1099.bin"));
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace uncompress_test
