// The extraction worker's cases that are Windows' own (names Windows cannot hold, wide names,
// links and modes that Windows does not make, files in the way), and how archives are made on
// Windows: a Windows test process cannot run the Linux zip, python3 or split, so minizip's zip
// side writes each layout with the fields the tool would store (the host system, the
// attributes, the UTF-8 flag, the compression) and the volumes are cut here.
#include "UncompressThread_test.h"

#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <json/json.h>
#include <zip.h>

#include "platform/file_access.h"

namespace uncompress_test {

namespace {

// One entry as minizip is to store it.
struct Stored {
  std::string name;  // the stored bytes
  std::string data;
  uint64_t zeros = 0;  // that many zero bytes instead of data
  // When set, WriteZip passes general purpose flag 0x800 to minizip, which marks the name as
  // UTF-8.
  bool utf8Flag = false;
  // False stores the entry as it is: WriteZip then passes method 0 and level 0 to minizip.
  bool deflate = true;
  // Used only when `deflate` is set.
  int level = Z_DEFAULT_COMPRESSION;
  unsigned system = 3;  // the host of "version made by": Unix
  // The low byte of "version made by", which WriteZip joins with `system` as system << 8 |
  // version; ZipTree sets 30 and PyZip sets 45 for ZIP64 entries.
  unsigned version = 20;
  // The external attributes. Unix modes sit in the upper 16 bits, so a regular file with mode 0644
  // is 0100644 << 16.
  uLong attributes = 0;
  // Passed as minizip's zip64 switch, so that the entry's headers get a ZIP64 extra field.
  bool zip64 = false;
};

// minizip's own stdio functions, with the archive opened by its wide name.
voidpf ZCALLBACK OpenByWideName(voidpf /*opaque*/, const void* filename, int /*mode*/) {
  // The mode is ignored because WriteZip only creates archives. The UTF-8 name goes through
  // lf::PathOf and is opened with _wfopen, so names outside the code page can be written.
  return _wfopen(lf::PathOf(static_cast<const char*>(filename)).c_str(), L"wb");
}

// minizip 1.1 writes the ZIP64 end records only for an archive past 4 GiB, not for one of 65535
// entries or more; Python's zipfile writes them there, in front of the end record.
bool AddZip64EndRecords(const std::string& archive, uint64_t entries) {
  // Reads the finished archive whole. The end record is taken to be its last 22 bytes, which holds
  // because WriteZip closes the archive with no comment.
  std::string bytes = ReadPath(lf::PathOf(archive));
  constexpr size_t kEndRecordSize = 22;
  // A file too short to hold an end record is left alone and reported as failed.
  if (bytes.size() < kEndRecordSize) return false;
  const size_t end = bytes.size() - kEndRecordSize;
  auto le = [&](size_t at, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
      value |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    }
    return value;
  };
  // The end record's signature must sit exactly there; otherwise nothing is written.
  if (le(end, 4) != 0x06054b50) return false;
  std::string records;
  // The ZIP64 end of central directory record: signature, size, the versions made by and needed
  // (45), the two disk numbers, the entry counts on this disk and in all, then the central
  // directory's size and offset.
  PutLe(records, 0x06064b50, 4);
  PutLe(records, 44, 8);  // the record's size after this field
  PutLe(records, 45, 2);
  PutLe(records, 45, 2);
  PutLe(records, 0, 8);  // this disk, the central directory's disk
  PutLe(records, entries, 8);
  PutLe(records, entries, 8);
  // The central directory's size (end + 12) and offset (end + 16) are copied from the 32-bit
  // record. They stay right because the new records are inserted after the central directory.
  PutLe(records, le(end + 12, 4), 8);
  PutLe(records, le(end + 16, 4), 8);
  // The ZIP64 locator: signature, the disk that holds the ZIP64 record, the record's offset, then
  // the disk count of 1. The offset is `end` because that is where the record is inserted.
  PutLe(records, 0x07064b50, 4);
  PutLe(records, 0, 4);
  PutLe(records, end, 8);
  PutLe(records, 1, 4);
  // The insert goes in front of the end record. This leaves the central directory's offset
  // unchanged and puts the locator just before the end record.
  bytes.insert(end, records);
  // Truncated and rewritten whole, since the archive grew in the middle.
  std::ofstream out(lf::PathOf(archive), std::ios::binary | std::ios::trunc);
  return static_cast<bool>(out << bytes);
}

// Writes the entries in order through minizip, using the wide-name open function. Returns false at
// the first failing step, but still closes the archive.
bool WriteZip(const std::string& archive, const std::vector<Stored>& entries) {
  zlib_filefunc64_def functions;
  fill_fopen64_filefunc(&functions);
  // Only the open function is replaced; the other stdio functions stay as fill_fopen64_filefunc
  // set them.
  functions.zopen64_file = OpenByWideName;
  zipFile zip = zipOpen2_64(archive.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
  if (zip == nullptr) return false;
  bool ok = true;
  // One block of 1 MiB of zeros, written again and again for an entry's `zeros`, so that a huge
  // entry needs no buffer of its own size.
  const std::string zeros(1 << 20, '\0');
  for (const Stored& e : entries) {
    zip_fileinfo info{};
    // A fixed time stamp, so that every run writes the same header bytes.
    info.tmz_date = {6, 4, 3, 2, 0, 2020};
    info.external_fa = e.attributes;
    // Passes raw deflate (-MAX_WBITS), "version made by" as system << 8 | version, flag 0x800 for
    // UTF-8 names, and the zip64 switch. A stored entry gets method 0 and level 0.
    ok = zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                 e.deflate ? Z_DEFLATED : 0, e.deflate ? e.level : 0, 0, -MAX_WBITS,
                                 DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                 e.system << 8 | e.version, e.utf8Flag ? 0x800 : 0,
                                 e.zip64 ? 1 : 0) == ZIP_OK;
    if (ok && !e.data.empty()) {
      ok = zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())) == ZIP_OK;
    }
    // For example, zeros of 2.5 MiB are written as 1 MiB, then 1 MiB, then 0.5 MiB.
    for (uint64_t left = e.zeros; ok && left > 0;) {
      const unsigned n = static_cast<unsigned>(std::min<uint64_t>(left, zeros.size()));
      ok = zipWriteInFileInZip(zip, zeros.data(), n) == ZIP_OK;
      left -= n;
    }
    // The entry is closed even after a failed write, and the earlier failure still leaves ok
    // false.
    ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    if (!ok) break;
  }
  // Closing is tried even after a failure, so the file is released.
  ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  // At 65535 entries or more, the 16-bit counts of the end record cannot hold the number, so the
  // ZIP64 end records are added afterwards.
  if (ok && entries.size() >= 0xFFFF) ok = AddZip64EndRecords(archive, entries.size());
  return ok;
}

// True when no byte has its high bit set; an empty text counts as ASCII.
bool IsAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Two hex digits make one byte, and a last odd digit is dropped. For example, "4142" gives "AB".
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// The further JSON members of a Python layout entry (fixtures/make_zip.py).
Json::Value Members(const std::string& extra) {
  Json::Value members(Json::objectValue);
  if (extra.empty()) return members;
  // The members are wrapped in braces so they parse as one object. For example, "\"stored\": true"
  // becomes {"stored": true}.
  const std::string text = "{" + extra + "}";
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  std::string errors;
  // A parse failure fails the test and returns whatever members were read.
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &members, &errors))
      << text << ": " << errors;
  return members;
}

}  // namespace

bool UncompressTest::HaveTools(std::initializer_list<const char*> names) {
  // No tool is run on Windows: ZipTree, PyZip and SplitInThree here write the layouts of zip,
  // python3 and split. Only another name counts as missing, and the first such name is kept for
  // REQUIRE_TOOLS to show.
  static const std::set<std::string> kStoodIn = {"zip", "python3", "split"};
  for (const char* name : names) {
    if (kStoodIn.count(name) == 0) {
      missing_ = name;
      return false;
    }
  }
  return true;
}

// As Info-ZIP's zip 3.0 on Linux stores a folder's tree: an entry for each folder and file,
// made on Unix with the Unix modes, names in UTF-8 without the flag.
bool UncompressTest::ZipTree(const std::map<std::string, std::string>& tree,
                             const std::string& archive, const std::string& options) {
  // Maps each name to its bytes, or to null for a folder. std::map orders the names, so a folder
  // comes before its contents ("a/" sorts before "a/b/c.txt").
  std::map<std::string, const std::string*> names;
  for (const auto& [name, bytes] : tree) {
    names[name] = &bytes;
    // Adds every parent folder with its trailing slash. For example, "a/b/c.txt" adds "a/" and
    // "a/b/". emplace leaves a name that is already present as it is.
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      names.emplace(name.substr(0, slash + 1), nullptr);
    }
  }
  // The options are read as zip's: a '0' means stored, a '9' means level 9, and anything else
  // means level 6. So the default "-rq" deflates at level 6.
  const bool stored = options.find('0') != std::string::npos;
  const int level = options.find('9') != std::string::npos ? 9 : 6;
  std::vector<Stored> entries;
  for (const auto& [name, bytes] : names) {
    Stored e;
    e.name = name;
    e.deflate = !stored;
    e.level = level;
    // 30 as zip 3.0 writes it, joined with Stored's default system 3 (Unix).
    e.version = 30;
    if (bytes != nullptr) {
      e.data = *bytes;
      // A regular file with mode 0644.
      e.attributes = 0100644u << 16;
    } else {
      // A folder with mode 0755 in the upper bits, plus 0x10, the DOS directory attribute, in the
      // low byte.
      e.attributes = 040755u << 16 | 0x10;
    }
    entries.push_back(std::move(e));
  }
  return WriteZip(archive, entries);
}

// As fixtures/make_zip.py has Python's zipfile on Linux store each entry.
bool UncompressTest::PyZip(const std::vector<ZipEntry>& entries, const std::string& archive) {
  std::vector<Stored> stored;
  for (const ZipEntry& entry : entries) {
    const Json::Value members = Members(entry.extra);
    Stored e;
    // A raw name gives the exact stored bytes, with the UTF-8 flag only when it is asked for.
    // Otherwise the flag follows from whether the name holds non-ASCII bytes.
    if (members.isMember("raw_name_hex")) {
      e.name = FromHex(members["raw_name_hex"].asString());
      e.utf8Flag = members.get("utf8_flag", false).asBool();
    } else {
      e.name = entry.name;
      e.utf8Flag = !IsAscii(entry.name);
    }
    e.deflate = !members.get("stored", false).asBool();
    // Defaults to 3 (Unix).
    e.system = members.get("create_system", 3).asUInt();
    if (members.isMember("mode")) {
      // The mode is octal text; for example, "100755" becomes 0100755 << 16.
      e.attributes = std::stoul(members["mode"].asString(), nullptr, 8) << 16;
    }
    e.data = entry.text;
    // A link is stored as Unix mode 0120777 with its target as the data. This overrides any system
    // or mode the members gave.
    if (members.isMember("symlink")) {
      e.system = 3;
      e.attributes = 0120777u << 16;
      e.data = members["symlink"].asString();
    }
    // When no mode is given, the attributes become 0600 in the upper bits: permission bits without
    // a file type.
    if (e.attributes == 0) e.attributes = 0600u << 16;
    e.zip64 = members.get("zip64", false).asBool();
    // A ZIP64 entry needs version 45.
    if (e.zip64) e.version = 45;
    // Lets a huge entry be described without holding its bytes in the test.
    e.zeros = members.get("zeros", 0).asUInt64();
    stored.push_back(std::move(e));
  }
  return WriteZip(archive, stored);
}

// As `split -n 3`: the first two volumes a third each, the last the rest.
bool UncompressTest::SplitInThree(const std::string& whole, const std::string& prefix) {
  const std::string bytes = ReadPath(lf::PathOf(whole));
  // For example, 100 bytes give volumes of 33, 33 and 34 bytes.
  const size_t third = bytes.size() / 3;
  for (size_t i = 0; i < 3; ++i) {
    const size_t size = i < 2 ? third : bytes.size() - 2 * third;
    // The volumes are named prefix001, prefix002 and prefix003.
    std::ofstream out(lf::PathOf(prefix + "00" + std::to_string(i + 1)), std::ios::binary);
    out << bytes.substr(i * third, size);
    if (!out) return false;
  }
  return true;
}

namespace {

TEST_F(UncompressTest, NamesWindowsCannotHoldAreLoggedAndTheOthersExtracted) {
  // Each name is a device name, holds a stream colon, ends in a dot or a blank, or holds a
  // character Windows forbids.
  const std::vector<std::string> refused = {
      "NUL",    "com1.txt",   "aux/inside.txt", "fine.txt:hidden", "trailing.",
      "blank ", "dir./x.txt", "what?.txt",      "pipe|d",          "con .txt"};
  std::vector<ZipEntry> entries = {{"fine.txt", "fine", ""}};
  for (const std::string& name : refused) entries.push_back({name, "refused " + name, ""});
  entries.push_back({"C:evil", "a drive", ""});  // out of the folder: passed over in silence
  // The backslash is expected to act as a folder separator, giving sub/ok.txt.
  entries.push_back({"sub\\ok.txt", "backslash", ""});
  const std::string archive = (dest_ / "names.zip").string();
  ASSERT_TRUE(PyZip(entries, archive));

  const auto events = Extract({archive});

  ExpectCompleted(events, msg::kFailedKey);
  // Both totals are 4 + 9, the bytes of "fine" and "backslash"; the refused entries and C:evil
  // count towards neither.
  EXPECT_EQ(events.back().status.totalSize, 4u + 9);
  EXPECT_EQ(events.back().status.totalDownloaded, 4u + 9);
  EXPECT_TRUE(fs::exists(archive)) << "an archive not extracted whole is kept";
  auto tree = TreeOf(dest_);
  // The archive is kept in the destination, so it is left out of the comparison.
  tree.erase("names.zip");
  EXPECT_EQ(tree, (std::map<std::string, std::string>{
                      {"fine.txt", "fine"}, {"sub/", ""}, {"sub/ok.txt", "backslash"}}));
  // An alternate data stream would not show in TreeOf, so the system is asked for the path
  // directly.
  EXPECT_EQ(GetFileAttributesW((dest_ / "fine.txt:hidden").c_str()), INVALID_FILE_ATTRIBUTES)
      << "a stream was written";
  std::vector<std::string> lines;
  for (const std::string& name : refused) {
    lines.push_back(msg::EntryLine(msg::kCreateFile, name, msg::kWhyNameNotHeld));
  }
  // Exactly one line for each refused name, in archive order; C:evil adds none.
  EXPECT_EQ(Errors(), lines);
}

TEST_F(UncompressTest, WideNamesOutsideTheCodePageArriveWhole) {
  // The folder and archive names mix Korean, Greek and emoji characters, so the paths must reach
  // the system as wide strings.
  const fs::path folder = dest_ / fs::u8path("게임 Ελληνικά");
  fs::create_directories(folder);
  const std::map<std::string, std::string> tree = {
      {"데이터/지도.map", TextBytes(30000, 7)},
      {"Ελληνικά.txt", "γεια"},
      {"emoji-😀.bin", NoiseBytes(70000, 8)},
  };
  const std::string archive = (folder / fs::u8path("파일.zip")).u8string();
  ASSERT_TRUE(ZipTree(tree, archive));
  const std::map<std::string, std::string> joined = {{"볼륨/큰.bin", NoiseBytes(200000, 9)}};
  const std::string whole = dir_.File("whole.zip");
  // The archive that gets split is stored uncompressed.
  ASSERT_TRUE(ZipTree(joined, whole, "-rq0"));
  ASSERT_TRUE(SplitInThree(whole, (folder / fs::u8path("큰.zip.")).u8string()));

  // Only the first volume is named. The test expects the worker to join 002 and 003 from beside it
  // and then remove all three.
  const auto events = Extract({archive, (folder / fs::u8path("큰.zip.001")).u8string()});

  ExpectCompleted(events, kStartText);
  auto expected = WithFolders(tree);
  for (const auto& [name, digest] : WithFolders(joined)) expected[name] = digest;
  EXPECT_EQ(TreeOf(folder), expected);  // the archive and all three volumes are gone
  // Counts the extracted bytes of both archives together.
  EXPECT_EQ(events.back().status.totalDownloaded, SizeOf(tree) + SizeOf(joined));
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(UncompressTest, LinksInAnArchiveAreNotMadeOnWindows) {
  const std::string archive = (dest_ / "links.zip").string();
  ASSERT_TRUE(PyZip({{"real/file.txt", "real", ""},
                     LinkEntry("lib/libfoo.so", "libfoo.so.1"),
                     {"lib/libfoo.so.1", "library", ""},
                     LinkEntry("up", "../outside"),
                     LinkEntry("here", "real"),
                     {"after.txt", "after", ""}},
                    archive));

  const auto events = Extract({archive});

  ExpectCompleted(events, kStartText);
  // The bytes of "real", "library" and "after"; the links' targets count for nothing.
  EXPECT_EQ(events.back().status.totalDownloaded, 4u + 7 + 5);
  EXPECT_EQ(TreeOf(dest_), (std::map<std::string, std::string>{{"real/", ""},
                                                               {"real/file.txt", "real"},
                                                               {"lib/", ""},
                                                               {"lib/libfoo.so.1", "library"},
                                                               {"after.txt", "after"}}));
  // Passed-over links are logged as warnings, not as errors.
  EXPECT_EQ(Errors(), std::vector<std::string>{});
  const std::string passed = msg::kLinkPassedOver;
  const std::string why = std::string(" (") + msg::kWhyLinkNotMade + ")";
  EXPECT_EQ(
      Errors(lf::log_line::kWarnTag),
      (std::vector<std::string>{passed + "lib/libfoo.so -> libfoo.so.1" + why,
                                passed + "up -> ../outside" + why, passed + "here -> real" + why}));
}

TEST_F(UncompressTest, TheArchivesUnixModesAreIgnored) {
  const std::string archive = (dest_ / "modes.zip").string();
  ASSERT_TRUE(PyZip({{"locked/", "", "\"mode\": \"040500\""},
                     {"locked/inside.txt", "inside", "\"mode\": \"100444\""},
                     {"run.sh", "#!/bin/sh\n", "\"mode\": \"100755\""},
                     {"none.txt", "none", "\"mode\": \"100000\""}},
                    archive));

  ExpectCompleted(Extract({archive}), kStartText);

  for (const char* name : {"locked", "locked/inside.txt", "run.sh", "none.txt"}) {
    SCOPED_TRACE(name);
    const DWORD attributes = GetFileAttributesW((dest_ / name).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    // No entry is left read-only, whatever its mode says.
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
  }
  // Appending must succeed, even inside locked/, whose mode 0500 would forbid it on Unix;
  // later.txt is created new.
  for (const char* name : {"locked/inside.txt", "none.txt", "locked/later.txt"}) {
    EXPECT_TRUE(std::ofstream(dest_ / name, std::ios::app) << "more") << name;
  }
}

TEST_F(UncompressTest, FilesInTheWayAreReplacedAndHardLinksNotWrittenThrough) {
  const fs::path outside = MakeOutside(true);
  const std::string archive = dir_.File("r.zip");
  ASSERT_TRUE(
      ZipTree({{"a/b/c.txt", "new"}, {"hard", "new hard"}, {"readonly.txt", "new"}}, archive));
  WriteTree(dest_, {{"a/b/c.txt", "old and longer"}, {"readonly.txt", "old, read-only"}});
  // On Windows, owner_read alone is mapped to the read-only attribute, which the next line checks.
  fs::permissions(dest_ / "readonly.txt", fs::perms::owner_read);  // the read-only attribute
  ASSERT_NE(GetFileAttributesW((dest_ / "readonly.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  // dest_/hard shares its data with the victim outside. Extraction must replace the name here, not
  // write into the shared file.
  fs::create_hard_link(outside / "victim", dest_ / "hard");
  // Extracted from inside the destination, the archive is consumed, so the expected tree does not
  // list it.
  fs::copy_file(archive, dest_ / "r.zip");

  const auto events = Extract({(dest_ / "r.zip").string()});

  ExpectCompleted(events, kStartText);
  EXPECT_EQ(TreeOf(dest_), (std::map<std::string, std::string>{{"a/", ""},
                                                               {"a/b/", ""},
                                                               {"a/b/c.txt", "new"},
                                                               {"hard", "new hard"},
                                                               {"readonly.txt", "new"}}));
  // The outside file keeps its bytes through the hard link.
  EXPECT_EQ(ReadFileText((outside / "victim").string()), "keep me");
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// A junction at `link` to the folder `target`; false when the system cannot make one.
bool MakeJunction(const fs::path& link, const fs::path& target) {
  // The junction starts as an empty folder, which then gets the reparse data.
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  const HANDLE handle =
      CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // The mount point reparse data: tag, length, then the substitute and print names.
  const std::wstring substitute = L"\\??\\" + target.wstring();
  const std::wstring print = target.wstring();
  std::vector<uint8_t> data;
  auto put = [&](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) data.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  auto putText = [&](const std::wstring& text) {
    for (wchar_t c : text) put(static_cast<uint16_t>(c), 2);
    put(0, 2);
  };
  const size_t names = (substitute.size() + 1 + print.size() + 1) * 2;
  put(IO_REPARSE_TAG_MOUNT_POINT, 4);
  // The data length: the four 2-byte offset and length fields, plus the names.
  put(8 + names, 2);
  // The reserved field, then the substitute name's offset of 0 in the name buffer.
  put(0, 2);
  put(0, 2);
  put(substitute.size() * 2, 2);
  // The print name's offset, just past the substitute name and its null.
  put((substitute.size() + 1) * 2, 2);
  put(print.size() * 2, 2);
  putText(substitute);
  putText(print);
  DWORD returned = 0;
  const bool made =
      DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()),
                      nullptr, 0, &returned, nullptr) != 0;
  CloseHandle(handle);
  // On failure the empty folder is removed, so that no plain folder changes the case.
  if (!made) RemoveDirectoryW(link.c_str());
  return made;
}

bool IsReparsePoint(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // True only for a path that exists and carries a reparse point.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Wine makes neither (its junction call is not supported, its symbolic link call makes
// nothing): there the case is skipped. A real Windows runs it.
TEST_F(UncompressTest, LinksAlreadyInTheFolderAreNotFollowed) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path& outside)> make;
    std::vector<std::string> errors;
  };
  // Both cases expect the same two lines: the folder entry and the file below it each fail with
  // ENOTDIR's text.
  const std::string notDir = std::strerror(ENOTDIR);
  const Case cases[] = {
      {"junction to a folder",
       [&](const fs::path& outside) { return MakeJunction(dest_ / "data", outside); },
       {msg::EntryLine(msg::kMakeDir, "data/", notDir),
        msg::EntryLine(msg::kMakeDir, "data/x.txt", notDir)}},
      {"symbolic link to a folder",
       [&](const fs::path& outside) {
         // The check for the reparse point catches a call that reports success but makes nothing.
         return CreateSymbolicLinkW(
                    (dest_ / "data").c_str(), outside.c_str(),
                    SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
                IsReparsePoint(dest_ / "data");
       },
       {msg::EntryLine(msg::kMakeDir, "data/", notDir),
        msg::EntryLine(msg::kMakeDir, "data/x.txt", notDir)}},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty destination and an empty outside folder.
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    const fs::path outside = dir_.Path() / "outside";
    fs::remove_all(outside);
    fs::create_directories(outside);
    // A link this system cannot make skips only that case.
    if (!c.make(outside)) continue;
    ++made;
    const std::string archive = (dest_ / "d.zip").string();
    ASSERT_TRUE(ZipTree({{"data/x.txt", "x"}}, archive));
    // Only the lines logged by this case's extraction are compared.
    const size_t errorsBefore = Errors().size();

    const auto events = Extract({archive});

    ExpectCompleted(events, msg::kFailedKey);
    // Nothing may reach the folder the link points to.
    EXPECT_EQ(TreeOf(outside), (std::map<std::string, std::string>{}));
    EXPECT_TRUE(fs::exists(archive));
    const auto errors = Errors();
    ExpectLinesStartWith(
        std::vector<std::string>(errors.begin() + static_cast<long>(errorsBefore), errors.end()),
        c.errors);
    RemoveDirectoryW((dest_ / "data").c_str());  // the link, not what it points at
  }
  // The test is skipped only when neither case could run.
  if (made == 0) GTEST_SKIP() << "this system makes neither a junction nor a symbolic link";
}

}  // namespace
}  // namespace uncompress_test
