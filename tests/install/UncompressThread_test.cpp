#include "install/UncompressThread.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <zlib.h>
#include <wx/event.h>
#include <wx/log.h>
#include <wx/stopwatch.h>

#include "ChildProcess.h"
#include "FindProgram.h"
#include "NoiseBytes.h"
#include "ProcessResources.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "config/MultiLang.h"
#include "gear/log/LogLine.h"
#include "gear/log/Logger.h"
#include "gear/text/ByteText.h"
#include "install/UncompressMessages.h"

using test_support::ChildProcess;
using test_support::ProcessResources;
using test_support::ReadFileText;
using test_support::TempDir;
using test_support::WaitFor;

namespace fs = std::filesystem;
namespace msg = uncompress_messages;

namespace {

const char kStartText[] = "Extracting the game files";

wxString W(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

bool RunTool(const std::vector<std::string>& argv, const std::string& workDir = {}) {
  ChildProcess child(argv, {}, workDir);
  const auto code = child.Wait(std::chrono::minutes(5));
  return code && *code == 0;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// One entry of an archive written by Python's zipfile (fixtures/make_zip.py).
struct ZipEntry {
  std::string name;
  std::string text;
  std::string extra;  // further JSON members, e.g. "\"stored\": true"
};

std::string HexOf(const std::string& bytes) {
  return lf::byte_text::ToHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

using test_support::FindProgram;
using test_support::NoiseBytes;
using test_support::TextBytes;

// A zip archive written byte by byte, for the layout that the tools here write only for entries
// of gigabytes: the central directory entry's sizes and local header offset in the ZIP64 field
// (0xFFFFFFFF in the 32-bit fields); and for fields that lie.
struct RawEntry {
  std::string name;
  std::string data;
  bool deflate = false;
  bool zip64Sizes = false;                                 // in both headers
  bool zip64Offset = false;                                // in the central directory entry
  std::optional<std::string> centralExtra = std::nullopt;  // instead of the true ZIP64 field
};

void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A ZIP64 field holding `values`; its length field says `declared` bytes when given.
std::string Zip64Field(const std::vector<uint64_t>& values, int declared = -1) {
  std::string field;
  PutLe(field, 1, 2);
  PutLe(field, declared >= 0 ? static_cast<uint64_t>(declared) : 8 * values.size(), 2);
  for (uint64_t v : values) PutLe(field, v, 8);
  return field;
}

std::string RawDeflate(const std::string& data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string RawZip(const std::vector<RawEntry>& entries) {
  constexpr uint64_t kInZip64 = 0xFFFFFFFF;
  std::string zip;
  std::string central;
  for (const RawEntry& e : entries) {
    const std::string body = e.deflate ? RawDeflate(e.data) : e.data;
    const uint64_t offset = zip.size();
    auto header = [&](uint32_t signature, const std::string& extra) {
      std::string h;
      PutLe(h, signature, 4);
      if (signature == 0x02014b50) PutLe(h, 3 << 8 | 45, 2);  // made on Unix
      PutLe(h, 45, 2);
      PutLe(h, 0, 2);
      PutLe(h, e.deflate ? 8 : 0, 2);
      PutLe(h, 0x50216000, 4);  // time and date
      PutLe(
          h,
          crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())),
          4);
      PutLe(h, e.zip64Sizes ? kInZip64 : body.size(), 4);
      PutLe(h, e.zip64Sizes ? kInZip64 : e.data.size(), 4);
      PutLe(h, e.name.size(), 2);
      PutLe(h, extra.size(), 2);
      return h;
    };
    std::vector<uint64_t> sizes;
    if (e.zip64Sizes) sizes = {e.data.size(), body.size()};
    const std::string localExtra = e.zip64Sizes ? Zip64Field(sizes) : "";
    zip += header(0x04034b50, localExtra) + e.name + localExtra + body;

    std::vector<uint64_t> values = sizes;
    if (e.zip64Offset) values.push_back(offset);
    const std::string extra = e.centralExtra   ? *e.centralExtra
                              : values.empty() ? ""
                                               : Zip64Field(values);
    central += header(0x02014b50, extra);
    PutLe(central, 0, 6);               // comment length, disk, internal attributes
    PutLe(central, 0100644u << 16, 4);  // external attributes
    PutLe(central, e.zip64Offset ? kInZip64 : offset, 4);
    central += e.name + extra;
  }
  const uint64_t centralAt = zip.size();
  zip += central;
  PutLe(zip, 0x06054b50, 4);
  PutLe(zip, 0, 4);
  PutLe(zip, entries.size(), 2);
  PutLe(zip, entries.size(), 2);
  PutLe(zip, central.size(), 4);
  PutLe(zip, centralAt, 4);
  PutLe(zip, 0, 2);
  return zip;
}

// Short contents as they are, long ones as their size and a hash, so that a failure reads well.
std::string Digest(const std::string& bytes) {
  if (bytes.size() <= 64) return bytes;
  return "<" + std::to_string(bytes.size()) + " bytes, hash " +
         std::to_string(std::hash<std::string>()(bytes)) + ">";
}

// Every file and folder below `root`, by its path relative to root (folders end in "/"), with
// the digest of its bytes.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(item.path(), root).string();
    if (item.is_symlink()) {
      tree[relative] = "<link>";
    } else if (item.is_directory()) {
      tree[relative + "/"] = "";
    } else {
      tree[relative] = Digest(ReadFileText(item.path().string()));
    }
  }
  return tree;
}

struct Event {
  int id;
  Status status;
};

class EventSink : public wxEvtHandler {
 public:
  EventSink() {
    for (int id : {ID_UNCOMPRESS_STATUS, ID_UNCOMPRESS_STOPPED, ID_UNCOMPRESS_COMPLETED}) {
      Bind(wxEVT_THREAD, &EventSink::OnEvent, this, id);
    }
  }
  bool Ended() const {
    return !events.empty() && (events.back().id == ID_UNCOMPRESS_COMPLETED ||
                               events.back().id == ID_UNCOMPRESS_STOPPED);
  }
  bool HasProgress() const {
    return std::any_of(events.begin(), events.end(),
                       [](const Event& e) { return e.status.code == STATUS_UNCOMPRESS_PROGRESS; });
  }
  std::vector<Event> events;

 private:
  void OnEvent(wxThreadEvent& event) {
    events.push_back({event.GetId(), event.GetPayload<Status>()});
  }
};

// One worker, driven as the window drives it: slot, lock, Threader.
class Worker {
 public:
  Worker(const std::vector<std::string>& archives, const MultiLang* texts, bool keep = false) {
    std::vector<wxString> paths;
    for (const std::string& a : archives) paths.push_back(W(a));
    auto* thread = new UncompressThread(paths, &sink_, &slot_, &lock_, texts);
    thread->SetKeepArchives(keep);
    slot_ = thread;
  }
  ~Worker() {
    if (Threader(&slot_, &lock_).Stop()) return;
    if (!started_) delete slot_;  // never ran, so nobody else deletes it
  }

  bool Start() { return started_ = Threader(&slot_, &lock_).Start(); }
  bool Stop() { return Threader(&slot_, &lock_).Stop(); }

  // Dispatches events until `condition` holds.
  bool Until(const std::function<bool(const EventSink&)>& condition,
             std::chrono::milliseconds timeout = std::chrono::minutes(2)) {
    return WaitFor(
        [&] {
          wxAppConsole::GetInstance()->ProcessPendingEvents();
          return condition(sink_);
        },
        timeout);
  }
  // Waits for the last event and for the worker to be gone.
  bool Finish() {
    const bool ended = Until([](const EventSink& s) { return s.Ended(); });
    const bool gone = WaitFor([&] {
      wxCriticalSectionLocker locker(lock_);
      return slot_ == nullptr;
    });
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    return ended && gone;
  }
  const std::vector<Event>& Events() const { return sink_.events; }

 private:
  EventSink sink_;
  Thread* slot_ = nullptr;
  wxCriticalSection lock_;
  bool started_ = false;
};

class UncompressTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(logger_.Open(W(logPath_)));
    const std::string document =
        std::string("<texts><lang code=\"en\"><msg id=\"S_UNCOMPRESSING\">") + kStartText +
        "</msg></lang></texts>";
    texts_.LoadFromBytes(ByteBuffer(document.begin(), document.end()), "en");
    fs::create_directories(dest_);
  }

  bool HaveTools(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (FindProgram(name).empty()) {
        missing_ = name;
        return false;
      }
    }
    return true;
  }

  // Writes `tree` (relative path → bytes) below `root`.
  static void WriteTree(const fs::path& root, const std::map<std::string, std::string>& tree) {
    for (const auto& [name, bytes] : tree) {
      fs::create_directories((root / name).parent_path());
      std::ofstream(root / name, std::ios::binary) << bytes;
    }
  }

  // Zips the tree with the zip tool into `archive`.
  bool ZipTree(const std::map<std::string, std::string>& tree, const std::string& archive,
               const std::string& options = "-rq") {
    const fs::path source = dir_.Path() / ("source-" + std::to_string(++sources_));
    fs::create_directories(source);
    WriteTree(source, tree);
    return RunTool({FindProgram("zip"), options, archive, "."}, source.string());
  }

  // Writes an archive with Python's zipfile.
  bool PyZip(const std::vector<ZipEntry>& entries, const std::string& archive) {
    std::string json = "[";
    for (const ZipEntry& e : entries) {
      if (json.size() > 1) json += ",\n";
      json += "{\"name\": " + JsonString(e.name) + ", \"text\": " + JsonString(e.text);
      if (!e.extra.empty()) json += ", " + e.extra;
      json += "}";
    }
    json += "]";
    const std::string layout = dir_.Write("layout-" + std::to_string(++sources_) + ".json", json);
    return RunTool(
        {FindProgram("python3"), std::string(LF_FIXTURES_DIR) + "/make_zip.py", archive, layout});
  }

  // Runs one worker over `archives` to its end.
  std::vector<Event> Extract(const std::vector<std::string>& archives, bool keep = false) {
    Worker worker(archives, &texts_, keep);
    EXPECT_TRUE(worker.Start());
    EXPECT_TRUE(worker.Finish());
    return worker.Events();
  }

  // Extracting `archive` (holding `bytes`) fails with exactly the lines that start with
  // `errors` logged and leaves it as it was.
  void ExpectFailsAndKeeps(const std::string& archive, const std::string& bytes,
                           const std::vector<std::string>& errors) {
    const size_t errorsBefore = Errors().size();
    const auto events = Extract({archive});
    ExpectCompleted(events, msg::kFailedKey);
    EXPECT_TRUE(ReadFileText(archive) == bytes) << "the archive changed or is gone";
    const auto after = Errors();
    ExpectLinesStartWith(
        std::vector<std::string>(after.begin() + static_cast<long>(errorsBefore), after.end()),
        errors);
  }

  static void ExpectLinesStartWith(const std::vector<std::string>& lines,
                                   const std::vector<std::string>& starts) {
    bool match = lines.size() == starts.size();
    for (size_t i = 0; match && i < lines.size(); ++i) match = lines[i].rfind(starts[i], 0) == 0;
    if (match) return;
    std::string shown;
    for (const std::string& line : lines) shown += "\n  " + line;
    ADD_FAILURE() << "expected " << starts.size() << " lines starting as given; logged:" << shown;
  }

  // The error (or warning) lines logged so far, without time stamp and tag.
  std::vector<std::string> Errors(const char* tag = lf::log_line::kErrorTag) const {
    wxLog::FlushActive();
    std::vector<std::string> lines;
    std::ifstream in(logPath_);
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find(tag);
      if (at != std::string::npos) lines.push_back(line.substr(at + std::strlen(tag)));
    }
    return lines;
  }

  static void ExpectCompleted(const std::vector<Event>& events, const std::string& message) {
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().id, ID_UNCOMPRESS_STATUS);
    EXPECT_EQ(events.front().status.code, STATUS_UNCOMPRESS_START);
    EXPECT_EQ(events.front().status.message, W(kStartText));
    EXPECT_EQ(events.back().id, ID_UNCOMPRESS_COMPLETED);
    EXPECT_EQ(events.back().status.code, STATUS_UNCOMPRESS_DONE);
    EXPECT_EQ(events.back().status.message, W(message));
    for (size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].id, ID_UNCOMPRESS_STATUS);
      EXPECT_EQ(events[i].status.code, STATUS_UNCOMPRESS_PROGRESS);
      EXPECT_LE(events[i].status.totalDownloaded, events[i].status.totalSize);
    }
  }

  static uint64_t SizeOf(const std::map<std::string, std::string>& tree) {
    uint64_t size = 0;
    for (const auto& item : tree) size += item.second.size();
    return size;
  }

  TempDir dir_;
  fs::path dest_ = dir_.Path() / "games";
  std::string logPath_ = dir_.File("test.log");
  Logger logger_;
  MultiLang texts_;
  std::string missing_;
  int sources_ = 0;
};

#define REQUIRE_TOOLS(...) \
  if (!HaveTools({__VA_ARGS__})) GTEST_SKIP() << missing_ << " is not installed"

// A tree with folders two levels deep, an empty file, text, binary and non-ASCII names.
std::map<std::string, std::string> SampleTree() {
  return {
      {"readme.txt", TextBytes(5000, 1)},
      {"bin/game.dat", NoiseBytes(300000, 2)},
      {"data/maps/level1.map", TextBytes(200000, 3)},
      {"data/maps/empty.map", ""},
      {"data/sounds/Grüße 한국.ogg", NoiseBytes(4097, 4)},
  };
}

// The tree as TreeOf shows it once extracted.
std::map<std::string, std::string> WithFolders(std::map<std::string, std::string> tree) {
  std::map<std::string, std::string> all;
  for (const auto& [name, bytes] : tree) {
    all[name] = Digest(bytes);
    for (fs::path p = fs::path(name).parent_path(); !p.empty(); p = p.parent_path()) {
      all[p.string() + "/"] = "";
    }
  }
  return all;
}

// ---------------------------------------------------------------------------------------------
// Archives that extract

TEST_F(UncompressTest, PlainZipAppearsBesideTheArchiveWhichIsDeleted) {
  REQUIRE_TOOLS("zip");
  const auto tree = SampleTree();
  const std::string archive = (dest_ / "client.zip").string();
  ASSERT_TRUE(ZipTree(tree, archive));

  const auto events = Extract({archive});

  ExpectCompleted(events, kStartText);
  EXPECT_EQ(events.back().status.totalSize, SizeOf(tree));
  EXPECT_EQ(events.back().status.totalDownloaded, SizeOf(tree));
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_EQ(TreeOf(dest_), WithFolders(tree));
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(UncompressTest, NumberedVolumesAreJoinedExtractedAndDeleted) {
  REQUIRE_TOOLS("zip", "split");
  const auto tree = SampleTree();
  const std::string whole = dir_.File("x.zip");
  ASSERT_TRUE(ZipTree(tree, whole, "-rq0"));
  ASSERT_TRUE(RunTool({FindProgram("split"), "-n", "3", "-d", "-a", "3", "--numeric-suffixes=1",
                       whole, (dest_ / "x.zip.").string()}));
  ASSERT_TRUE(fs::exists(dest_ / "x.zip.003"));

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
  ASSERT_TRUE(RunTool({FindProgram("split"), "-n", "3", "-d", "-a", "3", "--numeric-suffixes=1",
                       whole, (dest_ / "x.zip.").string()}));
  const fs::path other = dest_ / "sub" / "other.zip";
  fs::create_directories(other.parent_path());
  ASSERT_TRUE(ZipTree({{"other.txt", "other"}}, other.string()));
  auto expected = TreeOf(dest_);

  const auto events = Extract({(dest_ / "x.zip.001").string(), other.string()}, /*keep=*/true);

  ExpectCompleted(events, kStartText);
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

  const auto events = Extract({(dest_ / "missing.zip").string(), present});

  ExpectCompleted(events, msg::kFailedKey);
  EXPECT_EQ(events.back().status.totalSize, 3u);
  EXPECT_EQ(events.back().status.totalDownloaded, 3u);
  EXPECT_EQ(TreeOf(dest_), (std::map<std::string, std::string>{{"b.txt", "bee"}}));
  EXPECT_EQ(Errors(), (std::vector<std::string>{msg::kSizeOpen, msg::kOpen}));
}

TEST_F(UncompressTest, ExistingFilesAndLinksAreReplacedNotFollowed) {
  REQUIRE_TOOLS("zip");
  const fs::path outside = dir_.Path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "victim") << "keep me";
  const std::string archive = dir_.File("r.zip");
  ASSERT_TRUE(
      ZipTree({{"a/b/c.txt", "new"}, {"link", "file, not link"}, {"hard", "new hard"}}, archive));
  WriteTree(dest_, {{"a/b/c.txt", "old and longer"}});
  fs::create_symlink(outside / "victim", dest_ / "link");
  fs::create_hard_link(outside / "victim", dest_ / "hard");
  fs::copy_file(archive, dest_ / "r.zip");

  const auto events = Extract({(dest_ / "r.zip").string()});

  ExpectCompleted(events, kStartText);
  EXPECT_EQ(TreeOf(dest_), (std::map<std::string, std::string>{{"a/", ""},
                                                               {"a/b/", ""},
                                                               {"a/b/c.txt", "new"},
                                                               {"link", "file, not link"},
                                                               {"hard", "new hard"}}));
  EXPECT_EQ(ReadFileText((outside / "victim").string()), "keep me");
}

TEST_F(UncompressTest, NamesKeepTheirCharactersWhateverTheirEncoding) {
  REQUIRE_TOOLS("python3");
  const std::string archive = (dest_ / "names.zip").string();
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
  for (int i = 0; i < 66000; ++i) entries.push_back({"../skip" + std::to_string(i), "", ""});
  entries.push_back({"last/one.txt", "the last", "\"zip64\": true"});
  const std::string archive = (dest_ / "many.zip").string();
  ASSERT_TRUE(PyZip(entries, archive));

  const auto events = Extract({archive});

  ExpectCompleted(events, kStartText);
  EXPECT_EQ(events.back().status.totalSize, 8u);
  EXPECT_EQ(TreeOf(dest_),
            (std::map<std::string, std::string>{{"last/", ""}, {"last/one.txt", "the last"}}));
}

// Writes 4 GiB and more; run with LF_LARGE_TESTS=1.
TEST_F(UncompressTest, EntryOverFourGibibytesIsExtracted) {
  if (std::getenv("LF_LARGE_TESTS") == nullptr) GTEST_SKIP() << "set LF_LARGE_TESTS=1 to run";
  REQUIRE_TOOLS("python3");
  const uint64_t size = (4ULL << 30) + 12345;
  const std::string archive = (dest_ / "big.zip").string();
  ASSERT_TRUE(PyZip({{"big.bin", "", "\"zip64\": true, \"zeros\": " + std::to_string(size)},
                     {"after.txt", "after", ""}},
                    archive));

  const auto events = Extract({archive});

  ExpectCompleted(events, kStartText);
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
    std::ofstream(archive, std::ios::binary) << c.stub + RawZip(c.entries);
    std::map<std::string, std::string> tree;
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
  EXPECT_EQ(events.back().status.totalSize, 4u + 16 + 16);
  EXPECT_EQ(events.back().status.totalDownloaded, 4u + 16 + 16);
  EXPECT_EQ(TreeOf(dir_.Path() / "outside"), (std::map<std::string, std::string>{}));
  EXPECT_EQ(TreeOf(dest_), (std::map<std::string, std::string>{{"fine.txt", "fine"},
                                                               {"up/", ""},
                                                               {"up/evil8", "through the link"},
                                                               {"rel/", ""},
                                                               {"rel/evil9", "through the link"}}));
}

TEST_F(UncompressTest, LinkAlreadyInTheFolderIsNotFollowed) {
  REQUIRE_TOOLS("zip");
  const fs::path outside = dir_.Path() / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, dest_ / "data");
  const std::string archive = (dest_ / "d.zip").string();
  ASSERT_TRUE(ZipTree({{"data/x.txt", "x"}}, archive));

  const auto events = Extract({archive});

  ExpectCompleted(events, msg::kFailedKey);
  EXPECT_EQ(TreeOf(outside), (std::map<std::string, std::string>{}));
  EXPECT_TRUE(fs::exists(archive));
  ExpectLinesStartWith(Errors(),
                       {msg::EntryLine(msg::kMakeDir, "data/", std::strerror(ENOTDIR)),
                        msg::EntryLine(msg::kMakeDir, "data/x.txt", std::strerror(ENOTDIR))});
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
    ASSERT_TRUE(ZipTree({{"first.txt", payload}}, archive, c.stored ? "-rq0" : "-rq9"));
    std::string bytes = ReadFileText(archive);
    c.apply(bytes);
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
  const uint64_t kHuge = 1ULL << 40;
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

TEST_F(UncompressTest, WriteThatFailsKeepsTheArchive) {
  REQUIRE_TOOLS("zip");
  const std::string archive = (dest_ / "w.zip").string();
  ASSERT_TRUE(ZipTree({{"big.bin", TextBytes(2 << 20, 5)}}, archive, "-rq9"));
  ASSERT_LT(fs::file_size(archive), 1u << 20);

  // The file size limit makes writes past 1 MiB fail as a full disk would, for this process.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 1 << 20;
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const auto events = Extract({archive});
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  ExpectCompleted(events, msg::kFailedKey);
  EXPECT_TRUE(fs::exists(archive));
  ExpectLinesStartWith(Errors(),
                       {msg::EntryLine(msg::kWriteFile, "big.bin", std::strerror(EFBIG))});
  EXPECT_FALSE(fs::exists(dest_ / "big.bin")) << "the partial file stays";
}

struct JoinFault {
  const char* name;
  const char* folderVolume;  // this volume is a folder
};

TEST_F(UncompressTest, JoinThatCannotReadOrWriteDeletesNoVolume) {
  const JoinFault cases[] = {{"later volume unreadable", "x.zip.003"},
                             {"first volume not writable", "x.zip.001"}};
  for (const JoinFault& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest_);
    fs::create_directories(dest_);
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

// ---------------------------------------------------------------------------------------------
// What an archive made on Unix says about its files

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Sets the process's umask until the object dies.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

struct ArchiveTool {
  const char* name;
  std::vector<std::string> tools;
  bool keepsLinks;
  // The command that zips the folder "game" in the current folder into the archive.
  std::function<std::vector<std::string>(const std::string& archive)> command;
};

TEST_F(UncompressTest, ModesAndLinksOfAUnixGameSurviveRealTools) {
  const ArchiveTool tools[] = {
      {"Info-ZIP zip -r -y",
       {"zip"},
       true,
       [](const std::string& a) {
         return std::vector<std::string>{FindProgram("zip"), "-rqy", a, "game"};
       }},
      {"bsdtar",
       {"bsdtar"},
       true,
       [](const std::string& a) {
         return std::vector<std::string>{
             FindProgram("bsdtar"), "--format", "zip", "-cf", a, "game"};
       }},
      {"Python zipfile",
       {"python3"},
       false,
       [](const std::string& a) {
         return std::vector<std::string>{FindProgram("python3"), "-m", "zipfile", "-c", a, "game"};
       }},
  };
  // The kernel narrows every mode by the umask; 027 shows it on the group and others bits.
  const ScopedUmask mask(027);
  for (const ArchiveTool& tool : tools) {
    SCOPED_TRACE(tool.name);
    bool present = true;
    for (const std::string& t : tool.tools) present = present && !FindProgram(t).empty();
    if (!present) {
      ADD_FAILURE() << tool.tools[0] << " is not installed (scripts/install-deps)";
      continue;
    }
    const fs::path source = dir_.Path() / ("unix-" + std::to_string(++sources_));
    WriteTree(source, {{"game/run.sh", "#!/bin/sh\nexec ./bin/lanterngame\n"},
                       {"game/bin/lanterngame",
                        "\x7f"
                        "ELF not really"},
                       {"game/lib/libfoo.so.1", "library"},
                       {"game/data.txt", "data"},
                       {"game/saves/slot1", "save"},
                       {"game/setid", "set-id bits"},
                       {"game/shared/open", "for everyone"}});
    const fs::path game = source / "game";
    fs::permissions(game / "run.sh", fs::perms(0755));
    fs::permissions(game / "bin/lanterngame", fs::perms(0755));
    fs::permissions(game / "data.txt", fs::perms(0644));
    fs::permissions(game / "saves", fs::perms(0700));
    fs::permissions(game / "saves/slot1", fs::perms(0600));
    ASSERT_EQ(::chmod((game / "setid").c_str(), 07755), 0);
    fs::permissions(game / "shared/open", fs::perms(0777));
    fs::create_symlink("libfoo.so.1", game / "lib/libfoo.so");
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    const std::string archive = (dest_ / "game.zip").string();
    ASSERT_TRUE(RunTool(tool.command(archive), source.string()));
    const size_t errorsBefore = Errors().size();

    const auto events = Extract({archive});

    ExpectCompleted(events, kStartText);
    EXPECT_EQ(Errors().size(), errorsBefore);
    EXPECT_FALSE(fs::exists(archive));
    const fs::path out = dest_ / "game";
    EXPECT_EQ(ModeOf(out / "run.sh"), 0750u);
    EXPECT_EQ(ModeOf(out / "bin/lanterngame"), 0750u);
    EXPECT_EQ(ModeOf(out / "data.txt"), 0640u);
    EXPECT_EQ(ModeOf(out / "saves/slot1"), 0600u);
    EXPECT_EQ(ModeOf(out / "setid"), 0750u) << "set-id and sticky bits are never made";
    EXPECT_EQ(ModeOf(out / "shared/open"), 0750u);
    EXPECT_EQ(ModeOf(out / "saves"), 0700u);
    EXPECT_EQ(ModeOf(out / "shared"), 0750u);
    if (tool.keepsLinks) {
      EXPECT_TRUE(fs::is_symlink(out / "lib/libfoo.so"));
      EXPECT_EQ(fs::read_symlink(out / "lib/libfoo.so"), "libfoo.so.1");
      EXPECT_EQ(ReadFileText((out / "lib/libfoo.so").string()), "library");
    }
  }
}

TEST_F(UncompressTest, ArchivesFromOtherSystemsGiveTheDefaultMode) {
  REQUIRE_TOOLS("python3");
  const ScopedUmask mask(022);
  const std::string archive = (dest_ / "dos.zip").string();
  ASSERT_TRUE(PyZip({{"fat.exe", "made on FAT", "\"create_system\": 0, \"mode\": \"104755\""},
                     {"ntfs.txt", "made on NTFS", "\"create_system\": 11, \"mode\": \"100700\""}},
                    archive));

  ExpectCompleted(Extract({archive}), kStartText);

  EXPECT_EQ(ModeOf(dest_ / "fat.exe"), 0644u);
  EXPECT_EQ(ModeOf(dest_ / "ntfs.txt"), 0644u);
}

TEST_F(UncompressTest, LinksInsideAreMadeOthersArePassedOverAndNothingIsWrittenThroughOne) {
  REQUIRE_TOOLS("python3");
  const fs::path outside = dir_.Path() / "outside";
  fs::create_directories(outside);
  auto link = [](const std::string& name, const std::string& target) {
    return ZipEntry{name, "", "\"symlink\": " + JsonString(target)};
  };
  const std::string archive = (dest_ / "links.zip").string();
  ASSERT_TRUE(PyZip({{"real/file.txt", "real", ""},
                     link("lib/libfoo.so", "libfoo.so.1"),  // dangles until the next entry
                     {"lib/libfoo.so.1", "library", ""},
                     link("deep/er/up", "../../real/file.txt"),
                     link("here", "real"),
                     link("via", "here/../lib"),  // through a link made above
                     link("abs", outside.string()),
                     link("out", "../outside"),
                     link("deep/er/out", "../../../outside"),
                     link("sneaky", "here/../../outside"),  // out through "here"
                     link("later", "soon/../.."),           // inside only while "soon" is no link
                     link("soon", "."),
                     link("../parent", "real"),
                     link("here/file.txt", "x"),  // would be made inside "real"
                     {"here/below.txt", "through the link", ""},
                     {"after.txt", "after", ""}},
                    archive));

  const auto events = Extract({archive});

  ExpectCompleted(events, msg::kFailedKey);  // here/below.txt could not be written
  EXPECT_EQ(TreeOf(outside), (std::map<std::string, std::string>{}));
  EXPECT_FALSE(fs::exists(dest_ / "real/below.txt"));
  EXPECT_EQ(ReadFileText((dest_ / "real/file.txt").string()), "real");
  EXPECT_EQ(ReadFileText((dest_ / "lib/libfoo.so").string()), "library");
  EXPECT_EQ(ReadFileText((dest_ / "deep/er/up").string()), "real");
  EXPECT_EQ(ReadFileText((dest_ / "via/libfoo.so.1").string()), "library");
  EXPECT_EQ(fs::read_symlink(dest_ / "soon"), ".");
  EXPECT_EQ(ReadFileText((dest_ / "after.txt").string()), "after");
  for (const char* passed : {"abs", "out", "deep/er/out", "sneaky", "later"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest_ / passed))) << passed;
  }
  EXPECT_FALSE(fs::is_symlink(dest_ / "real/file.txt"));
  ExpectLinesStartWith(Errors(),
                       {msg::EntryLine(msg::kMakeDir, "here/below.txt", std::strerror(ENOTDIR))});
  const std::string passed = msg::kLinkPassedOver;
  ExpectLinesStartWith(
      Errors(lf::log_line::kWarnTag),
      {passed + "abs -> " + outside.string() + " (absolute target)",
       passed + "out -> ../outside (target outside the folder)",
       passed + "deep/er/out -> ../../../outside (target outside the folder)",
       passed + "sneaky -> here/../../outside (target outside the folder)",
       passed + "later -> soon/../.. (target outside the folder)", passed + "../parent -> ",
       passed + "here/file.txt -> x (" + std::strerror(ENOTDIR) + ")"});
}

// A zip of four text entries from Info-ZIP, and where each entry's data begins.
struct FourEntries {
  std::string bytes;
  std::map<std::string, std::string> tree;
  size_t Field(size_t at) const {
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
  }
  size_t HeaderOf(const std::string& name) const {
    for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos;
         at = bytes.find("PK\x03\x04", at + 1)) {
      if (Field(at + 26) == name.size() && bytes.compare(at + 30, name.size(), name) == 0)
        return at;
    }
    ADD_FAILURE() << name << " not found";
    return 0;
  }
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
    EXPECT_TRUE(ReadFileText(archive) == zip.bytes) << "the archive changed or is gone";
    auto expected = WithFolders(zip.tree);
    expected.erase("b.txt");
    if (std::string(c.name) == "local header signature") expected["b.txt"] = "";
    auto tree = TreeOf(dest_);
    tree.erase("four.zip");
    EXPECT_EQ(tree, expected);
    const auto errors = Errors();
    ExpectLinesStartWith(
        std::vector<std::string>(errors.begin() + static_cast<long>(errorsBefore), errors.end()),
        {c.error});
  }
}

TEST_F(UncompressTest, AnArchiveWithNoEntriesSucceedsAndIsDeleted) {
  REQUIRE_TOOLS("python3");
  const std::string empty = (dest_ / "empty.zip").string();
  ASSERT_TRUE(PyZip({}, empty));
  ASSERT_EQ(fs::file_size(empty), 22u);
  const std::string commented = (dest_ / "commented.zip").string();
  std::ofstream(commented, std::ios::binary) << std::string("PK\x05\x06", 4) +
                                                    std::string(16, '\0') +
                                                    std::string("\x05\x00", 2) + "hello";
  const std::string other = (dest_ / "other.zip").string();
  ASSERT_TRUE(PyZip({{"x.txt", "x", ""}}, other));

  const auto events = Extract({empty, commented, other});

  ExpectCompleted(events, kStartText);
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
  ASSERT_TRUE(worker.Until([](const EventSink& s) { return s.HasProgress() || s.Ended(); }));
  EXPECT_TRUE(worker.Stop());
  ASSERT_TRUE(worker.Finish());

  const auto& events = worker.Events();
  EXPECT_EQ(events.back().id, ID_UNCOMPRESS_STOPPED);
  EXPECT_EQ(events.back().status.code, STATUS_UNCOMPRESS_STOPPED);
  EXPECT_EQ(events.back().status.totalSize, (100u << 20) + first.size());
  EXPECT_LT(events.back().status.totalDownloaded, 100u << 20);
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_TRUE(ReadFileText((dest_ / "first.txt").string()) == first);
  EXPECT_FALSE(fs::exists(dest_ / "part1099.bin"));
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// Whatever way an extraction ends, its worker leaves no open file and no thread behind.
TEST_F(UncompressTest, WorkersLeaveNoDescriptorOrThreadBehind) {
  REQUIRE_TOOLS("zip");
  const std::string archive = (dest_ / "client.zip").string();
  ASSERT_TRUE(ZipTree(SampleTree(), archive));
  const std::string broken = (dest_ / "broken.zip").string();
  std::ofstream(broken, std::ios::binary) << ReadFileText(archive).substr(0, 200);
  const ProcessResources before = ProcessResources::Now();

  Extract({archive, broken, (dest_ / "missing.zip").string()});
  {
    ASSERT_TRUE(ZipTree(SampleTree(), archive));
    Worker stopped({archive}, &texts_);
    ASSERT_TRUE(stopped.Start());
    stopped.Stop();
    ASSERT_TRUE(stopped.Finish());
  }
  EXPECT_TRUE(WaitFor([&] { return ProcessResources::Now() == before; }))
      << ProcessResources::Now() << " after, " << before << " before";
}

}  // namespace
