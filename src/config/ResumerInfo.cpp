/*
 * Keeps the resume record of downloads: a folder plus one entry per configured file. Load reads it
 * with a streaming expat reader whose callbacks set the folder and add entries. Check builds the
 * fresh record from the configuration, then tries the stored one. It compares the two by URL and
 * hash, verifies each file's size on disk and trims files holding uncounted bytes, returning the
 * stored record as resumable only when all of this passes. Save serializes through a wxXmlDocument
 * into a temporary file that is then renamed over the old one. Entries are made only through
 * AddEntry, which refuses a URL that yields no allowed file name.
 */
#include "config/ResumerInfo.h"

#include <expat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <wx/ffile.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include "config/ResumerMessages.h"
#include "download/UrlFileName.h"
#include "gear/log/Logger.h"
#include "gear/text/NarrowText.h"
#include "platform/file_access.h"
#include "platform/file_names.h"

using lf::UrlFileName;
using lf::IsAllowedFileName;
using lf::KeepFromChildren;
using lf::OpenStream;
using lf::PathOf;

namespace fs = std::filesystem;

namespace {

// Serialize writes these names; reading matches only the two child names, case-insensitively and
// at depth 2, and does not check the root's name.
const char* const kRootName = "resume";
const char* const kDirName = "download_dir";
const char* const kFileName = "resume_file";

fs::path ToPath(const wxString& text) { return PathOf(lf::narrow_text::ForPath(text)); }

// Leading decimal digits; no digits, or a value the signed 64-bit writer could not have
// produced, reads as 0.
uint64_t ParseSize(const wxString& text) {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  auto it = text.begin();
  while (it != text.end() && (*it == ' ' || *it == '\t' || *it == '\r' || *it == '\n')) ++it;
  uint64_t value = 0;
  for (; it != text.end(); ++it) {
    const wxUniChar c = *it;
    if (c < '0' || c > '9') break;
    const uint64_t digit = static_cast<uint64_t>(c.GetValue() - '0');
    if (value > (kMax - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// A separator is added only when the folder lacks one: "/dl" and "/dl/" both join "a.bin" into
// "/dl/a.bin".
wxString JoinPath(const wxString& folder, const wxString& name) {
  if (folder.empty() || name.empty()) return wxString();
  wxString path = folder;
  if (!wxFileName::IsPathSeparator(path.Last())) path += wxFileName::GetPathSeparator();
  return path + name;
}

// Streams the record through expat: no document tree is built, so neither nesting depth nor
// size can exhaust the stack.
class RecordReader {
 public:
  using DirHandler = std::function<void(const wxString& folder)>;
  using FileHandler = std::function<void(const XML_Char** attrs)>;

  RecordReader(DirHandler onDir, FileHandler onFile)
      : onDir_(std::move(onDir)), onFile_(std::move(onFile)) {}

  // The file is read in 16 KiB chunks. A short read marks the final chunk, so expat checks the
  // document is complete. A file that is an exact multiple of the chunk size ends with a
  // zero-length final call.
  void Read(FILE* file) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) throw std::runtime_error(resumer_messages::kBadXml);
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &RecordReader::OnStart, &RecordReader::OnEnd);
    XML_SetCharacterDataHandler(parser, &RecordReader::OnText);
    parser_ = parser;

    bool ok = true;
    char buffer[16384];
    for (;;) {
      const size_t got = std::fread(buffer, 1, sizeof buffer, file);
      const bool last = got < sizeof buffer;
      if (std::ferror(file)) ok = false;
      if (!ok || XML_Parse(parser, buffer, static_cast<int>(got), last) != XML_STATUS_OK) {
        ok = false;
        break;
      }
      if (last) break;
    }
    // The parser is freed before anything is thrown. A handler's own exception takes priority over
    // the generic kBadXml used for read or parse errors.
    XML_ParserFree(parser);
    parser_ = nullptr;
    if (failure_) std::rethrow_exception(failure_);
    if (!ok) throw std::runtime_error(resumer_messages::kBadXml);
  }

 private:
  // Every element moves the depth, so the root is 1 and its children 2; deeper elements are
  // ignored. Exceptions cannot pass back through expat's C frames, so they are stored by Fail and
  // rethrown from Read.
  static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* self = static_cast<RecordReader*>(data);
    ++self->depth_;
    if (self->depth_ != 2 || self->failure_) return;
    try {
      const wxString element = wxString::FromUTF8(name);
      if (element.IsSameAs(kDirName, false)) {
        self->inDir_ = true;
        self->dirText_.clear();
      } else if (element.IsSameAs(kFileName, false)) {
        self->onFile_(attrs);
      }
    } catch (...) {
      self->Fail();
    }
  }

  // The depth is lowered only after the check, so the check sees the closing element's own depth.
  // A second download_dir element calls onDir again and replaces the folder.
  static void XMLCALL OnEnd(void* data, const XML_Char*) {
    auto* self = static_cast<RecordReader*>(data);
    if (self->depth_ == 2 && self->inDir_ && !self->failure_) {
      self->inDir_ = false;
      try {
        // Whitespace alone is layout, not a folder.
        if (self->dirText_.find_first_not_of(" \t\r\n") == std::string::npos)
          self->dirText_.clear();
        self->onDir_(wxString::FromUTF8(self->dirText_));
      } catch (...) {
        self->Fail();
      }
    }
    --self->depth_;
  }

  // Character data may come in several pieces, so it is gathered until the end tag. Text of
  // elements nested inside download_dir is at depth 3 and is not gathered.
  static void XMLCALL OnText(void* data, const XML_Char* text, int length) {
    auto* self = static_cast<RecordReader*>(data);
    if (self->depth_ == 2 && self->inDir_ && !self->failure_) {
      try {
        self->dirText_.append(text, static_cast<size_t>(length));
      } catch (...) {
        self->Fail();
      }
    }
  }

  // Only called from inside a catch block, where current_exception holds the exception being
  // handled.
  void Fail() {
    failure_ = std::current_exception();
    XML_StopParser(parser_, XML_FALSE);
  }

  DirHandler onDir_;
  FileHandler onFile_;
  XML_Parser parser_ = nullptr;
  std::exception_ptr failure_;
  long depth_ = 0;
  bool inDir_ = false;
  std::string dirText_;
};

// An absent attribute reads as empty text.
wxString Attribute(const XML_Char** attrs, const char* name) {
  // expat passes name and value pairs ending in a null name; the first pair with the name wins.
  for (; attrs && attrs[0]; attrs += 2) {
    if (std::strcmp(attrs[0], name) == 0) return wxString::FromUTF8(attrs[1]);
  }
  return wxString();
}

// Consistent means the same entry count and, for each fresh URL, a stored entry with that URL
// (ignoring case) whose hash matches ignoring case.
bool IsConsistent(const ResumerInfo& loaded, const ResumerInfo& fresh) {
  if (loaded.GetEntries().size() != fresh.GetEntries().size()) return false;
  for (const ResumeEntry& want : fresh.GetEntries()) {
    const ResumeEntry* have = loaded.FindByUrl(want.GetUrl());
    if (!have || !have->GetHash().IsSameAs(want.GetHash(), false)) return false;
  }
  return true;
}

// A file may hold more than its count: the record is written every few seconds while bytes
// keep arriving, so after a crash the bytes past the count are ones no record vouches for (not
// known to be on stable storage). They are cut off, once every entry has passed. A file shorter
// than its count lost bytes the record counted: the record is no longer true.
bool IsOnDisk(ResumerInfo& loaded) {
  // The folder must exist and be writable. A missing file resets its entry to 0 bytes instead of
  // rejecting the record.
  const wxString& folder = loaded.GetDownloadDir();
  if (folder.empty() || !wxDirExists(folder) || !wxFileName::IsDirWritable(folder)) return false;
  std::vector<std::pair<fs::path, uint64_t>> longer;
  for (ResumeEntry& entry : loaded.GetEntries()) {
    const wxString path = ResumerInfo::LocalPathOf(folder, entry.GetUrl());
    if (!wxFileName::FileExists(path)) {
      entry.SetDownloadedSize(0);
      continue;
    }
    const wxULongLong size = wxFileName::GetSize(path);
    // Example: a count of 1000 with a 1500-byte file is queued to be cut to 1000; an 800-byte file
    // rejects the record.
    if (size == wxInvalidSize || size.GetValue() < entry.GetDownloadedSize()) return false;
    if (size.GetValue() > entry.GetDownloadedSize())
      longer.emplace_back(ToPath(path), entry.GetDownloadedSize());
  }
  // Trimming waits until every entry has passed, so a rejection found later leaves no file
  // shortened.
  for (const auto& [path, count] : longer) {
    std::error_code error;
    fs::resize_file(path, count, error);
    if (error) return false;
  }
  return true;
}

}  // namespace

// Entries whose URL yields no allowed name are dropped by AddEntry, so there may be fewer entries
// than files. Their local paths stay empty because there is no folder yet.
ResumerInfo::ResumerInfo(const FileList& files) {
  entries_.reserve(files.size());
  for (const FileEntry& file : files) AddEntry(file.group, file.id, file.url, file.hash, 0, 0);
}

bool ResumerInfo::AddEntry(const wxString& group, const wxString& id, const wxString& url,
                           const wxString& hash, uint64_t fileSize, uint64_t downloadedSize) {
  if (FileNameOfUrl(url).empty()) {
    Logger::ErrorLog(resumer_messages::kUnsafeName + url);
    return false;
  }
  ResumeEntry entry;
  entry.group_ = group;
  entry.id_ = id;
  entry.url_ = url;
  entry.hash_ = hash;
  entry.fileSize_ = fileSize;
  entry.downloadedSize_ = downloadedSize;
  // Empty while the record has no folder; SetDownloadDir fills it in later.
  entry.localPath_ = LocalPathOf(downloadDir_, url);
  entries_.push_back(std::move(entry));
  return true;
}

// The fresh record is built first so it is always the fallback. Every rejection, including Load's
// errors, arrives here as an exception and is only logged. resumable_ is set only once all checks
// pass.
ResumerInfo ResumerInfo::Check(const FileList& files, const wxString& path) {
  ResumerInfo fresh(files);
  try {
    if (!wxFileName::FileExists(path) || !wxFileName::IsFileWritable(path)) {
      throw std::runtime_error(resumer_messages::kFileNotFound);
    }
    ResumerInfo loaded = Load(path);
    if (!IsConsistent(loaded, fresh)) throw std::runtime_error(resumer_messages::kInconsistent);
    if (!IsOnDisk(loaded)) throw std::runtime_error(resumer_messages::kInvalid);
    loaded.resumable_ = true;
    return loaded;
  } catch (const std::exception& e) {
    Logger::DebugLog(wxString(resumer_messages::kCheckPrefix) + wxString::FromUTF8(e.what()));
  }
  return fresh;
}

// The handlers capture the record by reference. Only std::runtime_error is rewrapped with the
// prefix; other exception types pass through unchanged. The wxFFile closes the stream when it
// leaves scope, including on a throw.
ResumerInfo ResumerInfo::Load(const wxString& path) {
  ResumerInfo record;
  try {
    wxFFile file(OpenStream(lf::narrow_text::ForPath(path), "rb"));
    if (!file.IsOpened()) throw std::runtime_error(resumer_messages::kCannotOpen);
    RecordReader reader([&record](const wxString& folder) { record.SetDownloadDir(folder); },
                        [&record](const XML_Char** attrs) {
                          record.AddEntry(Attribute(attrs, "group"), Attribute(attrs, "id"),
                                          Attribute(attrs, "url"), Attribute(attrs, "hash"),
                                          ParseSize(Attribute(attrs, "file_size")),
                                          ParseSize(Attribute(attrs, "downloaded_size")));
                        });
    reader.Read(file.fp());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string(resumer_messages::kLoadErrorPrefix) + e.what());
  }
  return record;
}

std::string ResumerInfo::Serialize() const {
  wxXmlDocument doc;
  doc.SetVersion("1.0");
  doc.SetFileEncoding("UTF-8");
  // Nodes made with new are owned by the document once attached through SetRoot or AddChild.
  auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, kRootName);
  doc.SetRoot(root);
  auto* dir = new wxXmlNode(wxXML_ELEMENT_NODE, kDirName);
  dir->AddChild(new wxXmlNode(wxXML_TEXT_NODE, wxString(), downloadDir_));
  root->AddChild(dir);
  for (const ResumeEntry& entry : entries_) {
    auto* node = new wxXmlNode(wxXML_ELEMENT_NODE, kFileName);
    node->AddAttribute("group", entry.group_);
    node->AddAttribute("url", entry.url_);
    node->AddAttribute("hash", entry.hash_);
    node->AddAttribute("id", entry.id_);
    // Signed on purpose: the format has always been read and written as signed 64-bit.
    node->AddAttribute("file_size",
                       wxString::Format("%lld", static_cast<long long>(entry.fileSize_)));
    node->AddAttribute("downloaded_size",
                       wxString::Format("%lld", static_cast<long long>(entry.downloadedSize_)));
    root->AddChild(node);
  }

  wxMemoryOutputStream bytes;
  // Saved with an indent step of 1. Any failure to save or to copy the bytes out gives an empty
  // string, which Save treats as failure.
  if (!doc.Save(bytes, 1)) return std::string();
  const size_t size = bytes.GetSize();
  std::string data(size, '\0');
  if (size && bytes.CopyTo(data.data(), size) != size) return std::string();
  return data;
}

// The temporary name is derived from `path` so the file sits beside it. wxLogNull silences wx
// error logging for the whole call.
bool ResumerInfo::Save(const wxString& path) const {
  const std::string data = Serialize();
  if (data.empty()) return false;
  const size_t size = data.size();

  wxLogNull quiet;
  wxFile temp;
  const wxString tempPath = wxFileName::CreateTempFileName(path, &temp);
  if (tempPath.empty()) return false;
  KeepFromChildren(temp.fd());

  // Short-circuiting means a failed write skips the flush and close. The rename runs only after
  // the data is written, flushed and closed, so the replacing file is complete.
  bool ok = temp.Write(data.data(), size) == size && temp.Flush() && temp.Close();
  std::error_code ec;
  if (ok) {
    // An earlier record keeps its permissions; a new one stays private to its owner.
    const fs::file_status old = fs::status(ToPath(path), ec);
    if (!ec && fs::is_regular_file(old)) fs::permissions(ToPath(tempPath), old.permissions(), ec);
    ec.clear();
    fs::rename(ToPath(tempPath), ToPath(path), ec);
    ok = !ec;
  }
  // On any failure the temporary file is closed and removed so none is left behind; an error while
  // removing it is ignored.
  if (!ok) {
    temp.Close();
    fs::remove(ToPath(tempPath), ec);
  }
  return ok;
}

// Paths of entries already added are recomputed, so the folder element may come before or after
// the file elements in a stored record.
void ResumerInfo::SetDownloadDir(const wxString& folder) {
  downloadDir_ = folder;
  for (ResumeEntry& entry : entries_) entry.localPath_ = LocalPathOf(downloadDir_, entry.url_);
}

ResumeEntry* ResumerInfo::FindByUrl(const wxString& url) {
  for (ResumeEntry& entry : entries_) {
    if (entry.url_.IsSameAs(url, false)) return &entry;
  }
  return nullptr;
}

// Reuses the non-const lookup through const_cast; that lookup does not modify the record.
const ResumeEntry* ResumerInfo::FindByUrl(const wxString& url) const {
  return const_cast<ResumerInfo*>(this)->FindByUrl(url);
}

wxString ResumerInfo::FileNameOfUrl(const wxString& url) {
  const wxString name = UrlFileName(url);
  // The name is checked as UTF-8 bytes. An empty result is what AddEntry and JoinPath treat as
  // refusal.
  return IsAllowedFileName(std::string(name.utf8_str().data(), name.utf8_str().length()))
             ? name
             : wxString();
}

wxString ResumerInfo::LocalPathOf(const wxString& folder, const wxString& url) {
  return JoinPath(folder, FileNameOfUrl(url));
}
