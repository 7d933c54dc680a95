// The extraction worker's test fixture, shared by the cases of both systems
// (UncompressThread_test.cpp) and each system's own (_posix_test.cpp, _win_test.cpp), which
// also define how archives are made there.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <zlib.h>
#include <wx/event.h>
#include <wx/log.h>
#include <wx/stopwatch.h>

#include "NoiseBytes.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "config/MultiLang.h"
#include "gear/log/LogLine.h"
#include "gear/log/Logger.h"
#include "gear/text/ByteText.h"
#include "install/UncompressMessages.h"
#include "install/UncompressThread.h"

namespace uncompress_test {

using test_support::ReadFileText;
using test_support::TempDir;
using test_support::WaitFor;

namespace fs = std::filesystem;
namespace msg = uncompress_messages;

inline constexpr char kStartText[] = "Extracting the game files";

inline wxString W(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

inline std::string JsonString(const std::string& text) {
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

inline std::string HexOf(const std::string& bytes) {
  return lf::byte_text::ToHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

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

inline void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A ZIP64 field holding `values`; its length field says `declared` bytes when given.
inline std::string Zip64Field(const std::vector<uint64_t>& values, int declared = -1) {
  std::string field;
  PutLe(field, 1, 2);
  PutLe(field, declared >= 0 ? static_cast<uint64_t>(declared) : 8 * values.size(), 2);
  for (uint64_t v : values) PutLe(field, v, 8);
  return field;
}

inline std::string RawDeflate(const std::string& data) {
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

inline std::string RawZip(const std::vector<RawEntry>& entries) {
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

// A whole file as bytes, by its path (whatever characters its name holds); empty when it cannot
// be read.
inline std::string ReadPath(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Short contents as they are, long ones as their size and a hash, so that a failure reads well.
inline std::string Digest(const std::string& bytes) {
  if (bytes.size() <= 64) return bytes;
  return "<" + std::to_string(bytes.size()) + " bytes, hash " +
         std::to_string(std::hash<std::string>()(bytes)) + ">";
}

// Every file and folder below `root`, by its path relative to root (folders end in "/"), with
// the digest of its bytes.
inline std::map<std::string, std::string> TreeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(item.path(), root).generic_u8string();
    if (item.is_symlink()) {
      tree[relative] = "<link>";
    } else if (item.is_directory()) {
      tree[relative + "/"] = "";
    } else {
      tree[relative] = Digest(ReadPath(item.path()));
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

  // The tools that make archives: Info-ZIP's zip, Python's zipfile (fixtures/make_zip.py) and
  // split on Linux. A Windows test process cannot run them; there minizip's zip side writes the
  // same layouts (each entry as the tool would store it) and the volumes are cut in the test.
  bool HaveTools(std::initializer_list<const char*> names);
  // A folder beside the destination that no extraction may write into; with `victim`, the
  // file "victim" ("keep me") in it.
  fs::path MakeOutside(bool victim) const {
    const fs::path outside = dir_.Path() / "outside";
    fs::create_directories(outside);
    if (victim) std::ofstream(outside / "victim") << "keep me";
    return outside;
  }
  // A link entry of a Python layout (fixtures/make_zip.py).
  static ZipEntry LinkEntry(const std::string& name, const std::string& target) {
    return ZipEntry{name, "", "\"symlink\": " + JsonString(target)};
  }
  // Writes `tree` (relative path → bytes) below `root`.
  static void WriteTree(const fs::path& root, const std::map<std::string, std::string>& tree) {
    for (const auto& [name, bytes] : tree) {
      const fs::path path = root / fs::u8path(name);
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << bytes;
    }
  }
  // Zips the tree into `archive` as `zip <options> archive .` does from a folder holding it:
  // an entry for every folder and file, "-rq0" stored, "-rq9" at the best compression.
  bool ZipTree(const std::map<std::string, std::string>& tree, const std::string& archive,
               const std::string& options = "-rq");
  // Writes an archive as Python's zipfile does (fixtures/make_zip.py explains `extra`).
  bool PyZip(const std::vector<ZipEntry>& entries, const std::string& archive);
  // Cuts `whole` into three volumes `prefix`001 to `prefix`003 as `split -n 3` does.
  bool SplitInThree(const std::string& whole, const std::string& prefix);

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
      if (!line.empty() && line.back() == '\r') line.pop_back();  // Windows' text mode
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
inline std::map<std::string, std::string> SampleTree() {
  return {
      {"readme.txt", TextBytes(5000, 1)},
      {"bin/game.dat", NoiseBytes(300000, 2)},
      {"data/maps/level1.map", TextBytes(200000, 3)},
      {"data/maps/empty.map", ""},
      {"data/sounds/Grüße 한국.ogg", NoiseBytes(4097, 4)},
  };
}

// The tree as TreeOf shows it once extracted.
inline std::map<std::string, std::string> WithFolders(std::map<std::string, std::string> tree) {
  std::map<std::string, std::string> all;
  for (const auto& [name, bytes] : tree) {
    all[name] = Digest(bytes);
    for (fs::path p = fs::u8path(name).parent_path(); !p.empty(); p = p.parent_path()) {
      all[p.generic_u8string() + "/"] = "";
    }
  }
  return all;
}

}  // namespace uncompress_test
