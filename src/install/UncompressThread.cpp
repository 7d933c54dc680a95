#include "install/UncompressThread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include <wx/event.h>
#include <zlib.h>

#include "gear/log/Logger.h"
#include "gear/text/NarrowText.h"
#include "install/BlockWriter.h"
#include "install/ExtractFolder.h"
#include "install/UncompressMessages.h"
#include "install/VolumeJoin.h"
#include "install/ZipEntryName.h"
#include "install/ZipOpen.h"

using lf::ApplyZip64Field;
using lf::BlockWriter;
using lf::EntryDataStart;
using lf::ExtractFolder;
using lf::IsEmptyZip;
using lf::OpenZip;
using lf::VolumeReader;

const int ID_UNCOMPRESS_STATUS = wxNewEventType();
const int ID_UNCOMPRESS_STOPPED = wxNewEventType();
const int ID_UNCOMPRESS_COMPLETED = wxNewEventType();

namespace {

// Compressed data is read in blocks of 64 KiB, like the blocks written: inflate, checksum and
// write then work in the processor's cache (256 KiB blocks took a fifth longer on mixed data);
// smaller blocks cost more system calls.
constexpr size_t kBufferSize = BlockWriter::kBlockSize;
constexpr unsigned kNameBufferSize = 1024;
// The longest link target read: PATH_MAX on Linux.
constexpr uint64_t kLinkTargetLimit = 4096;

class Zip {
 public:
  explicit Zip(const std::vector<std::string>& volumes) : zip_(OpenZip(volumes, &stream_)) {}
  ~Zip() {
    if (zip_ != nullptr) unzClose(zip_);
  }
  Zip(const Zip&) = delete;
  Zip& operator=(const Zip&) = delete;
  unzFile Get() const { return zip_; }
  const lf::ZipStream* Stream() const { return stream_; }

 private:
  const lf::ZipStream* stream_ = nullptr;  // declared before zip_: OpenZip sets it
  unzFile zip_;
};

// An entry as extraction sees it: its name, read in the archive's encoding, split into what is
// safe below the folder, and what a Unix-like system that made it says about the file.
struct EntryName {
  lf::zip_name::EntryPath path;
  std::string shown;  // the whole name as UTF-8, for the log
  bool nameTooLong = false;
  bool link = false;
  std::optional<unsigned> mode;  // permission bits, when the archive keeps them
};

bool MadeOnUnix(const unz_file_info64& info) {
  const unsigned long host = info.version >> 8;
  return host == 3 || host == 19;
}

bool IsSymlink(const unz_file_info64& info) {
  return MadeOnUnix(info) && ((info.external_fa >> 16) & 0170000) == 0120000;
}

// Read, write and execute bits only: an archive never makes a set-id or sticky file.
std::optional<unsigned> UnixMode(const unz_file_info64& info) {
  const unsigned long attributes = info.external_fa >> 16;
  if (!MadeOnUnix(info) || attributes == 0) return std::nullopt;
  return static_cast<unsigned>(attributes & 0777);
}

enum class EntryRead { kRead, kNoHeader, kBadZip64 };

// Reads the current entry's information and name. `extra` is room for the entry's extra field,
// which may tell the name's encoding and the sizes and offset of an entry beyond 4 GiB.
EntryRead ReadEntry(const Zip& zip, std::vector<char>& extra, unz_file_info64* info,
                    EntryName* entry, std::optional<uint64_t>* localHeader) {
  char name[kNameBufferSize + 1] = {};
  extra.resize(0xFFFF);
  *entry = {};
  if (unzGetCurrentFileInfo64(zip.Get(), info, name, kNameBufferSize, extra.data(),
                              static_cast<uLong>(extra.size()), nullptr, 0) != UNZ_OK) {
    return EntryRead::kNoHeader;
  }
  lf::RestoreStoredSizes(zip.Stream(), info);
  const std::string_view extraField(extra.data(),
                                    std::min<size_t>(info->size_file_extra, extra.size()));
  // The name ends at its first zero byte.
  entry->shown = lf::zip_name::ToUtf8(name, info->flag, info->version, extraField);
  if (!ApplyZip64Field(extraField, info, localHeader)) return EntryRead::kBadZip64;
  entry->nameTooLong = info->size_filename >= kNameBufferSize;
  entry->link = IsSymlink(*info);
  entry->mode = UnixMode(*info);
  if (!entry->nameTooLong) entry->path = lf::zip_name::Split(entry->shown);
  return EntryRead::kRead;
}

// One raw deflate state for all entries of an archive, reset for each.
class Inflater {
 public:
  Inflater() { ready_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream* Reset() {
    if (!ready_ || inflateReset(&z_) != Z_OK) return nullptr;
    z_.avail_in = 0;  // what the last entry left unread is not this entry's
    return &z_;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

// Neither encrypted nor compressed other than by deflate.
bool CanRead(const unz_file_info64& info) {
  return (info.flag & 1) == 0 &&
         (info.compression_method == 0 || info.compression_method == Z_DEFLATED);
}

// Where the entry's data begins. minizip finds and checks the local header; one beyond 4 GiB,
// where minizip cannot look, is found through the ZIP64 offset.
std::optional<uint64_t> FindData(unzFile zip, const VolumeReader& reader,
                                 const std::optional<uint64_t>& localHeader) {
  // Raw: minizip only checks the local header, the data is read below.
  if (unzOpenCurrentFile3(zip, nullptr, nullptr, 1, nullptr) == UNZ_OK) {
    const uint64_t at = unzGetCurrentFileZStreamPos64(zip);
    unzCloseCurrentFile(zip);
    return at;
  }
  if (localHeader) return EntryDataStart(reader, *localHeader);
  return std::nullopt;
}

enum class DataResult { kComplete, kUnreadable, kUnwritable };

// Reads the entry's data from `at`, stored or deflated, into the writer's blocks; `check` runs
// before each block and may throw, `written` after each. Data that runs past the archive or past
// the entry's uncompressed size, or ends before it, is unreadable, and `why` says how. The CRC
// is the writer's.
DataResult CopyData(const VolumeReader& reader, Inflater& inflater, uint64_t at,
                    const unz_file_info64& info, std::vector<char>& in, BlockWriter& writer,
                    const std::function<void()>& check, const std::function<void()>& written,
                    std::string* why) {
  const bool stored = info.compression_method == 0;
  *why = uncompress_messages::kWhyShort;
  if (stored && info.compressed_size != info.uncompressed_size) return DataResult::kUnreadable;
  z_stream* z = stored ? nullptr : inflater.Reset();
  if (!stored && z == nullptr) {
    *why = uncompress_messages::kWhyInflateStart;
    return DataResult::kUnreadable;
  }
  uint64_t inLeft = info.compressed_size;
  uint64_t outLeft = info.uncompressed_size;
  bool ended = false;
  while (!ended) {
    check();
    char* out = writer.Block();
    size_t produced = 0;
    if (stored) {
      produced = static_cast<size_t>(std::min<uint64_t>(BlockWriter::kBlockSize, outLeft));
      if (!reader.ReadAt(at, out, produced)) return DataResult::kUnreadable;
      at += produced;
    } else {
      z->next_out = reinterpret_cast<Bytef*>(out);
      z->avail_out = static_cast<uInt>(BlockWriter::kBlockSize);
      while (z->avail_out > 0 && !ended) {
        if (z->avail_in == 0) {
          const size_t n = static_cast<size_t>(std::min<uint64_t>(in.size(), inLeft));
          if (n == 0 || !reader.ReadAt(at, in.data(), n)) return DataResult::kUnreadable;
          at += n;
          inLeft -= n;
          z->next_in = reinterpret_cast<Bytef*>(in.data());
          z->avail_in = static_cast<uInt>(n);
        }
        const int result = inflate(z, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
          ended = true;
        } else if (result != Z_OK) {
          *why = std::string(uncompress_messages::kWhyInflate) +
                 (z->msg != nullptr ? z->msg : zError(result));
          return DataResult::kUnreadable;
        }
      }
      produced = BlockWriter::kBlockSize - z->avail_out;
    }
    if (produced > outLeft) {
      *why = uncompress_messages::kWhyLong;
      return DataResult::kUnreadable;
    }
    outLeft -= produced;
    if (stored) ended = outLeft == 0;
    if (produced > 0) {
      if (!writer.Put(produced)) return DataResult::kUnwritable;
      written();
    }
  }
  return outLeft == 0 ? DataResult::kComplete : DataResult::kUnreadable;
}

// The target of a link entry, read whole; nothing when it cannot be read or fails its CRC.
std::optional<std::string> ReadLinkTarget(unzFile zip, const unz_file_info64& info) {
  if (unzOpenCurrentFilePassword(zip, nullptr) != UNZ_OK) return std::nullopt;
  std::string target(static_cast<size_t>(info.uncompressed_size), '\0');
  const int n = target.empty()
                    ? 0
                    : unzReadCurrentFile(zip, target.data(), static_cast<unsigned>(target.size()));
  const int closed = unzCloseCurrentFile(zip);
  if (n != static_cast<int>(target.size()) || closed != UNZ_OK) return std::nullopt;
  return target;
}

std::string Errno(int error) { return std::strerror(error); }

}  // namespace

struct UncompressThread::Archive {
  std::string path;
  std::vector<std::string> volumes;  // read back to back; just the path once joined
  bool usable = true;                // false when its volumes could not be joined
};

UncompressThread::UncompressThread(const std::vector<wxString>& archives, wxEvtHandler* window,
                                   Thread** slot, wxCriticalSection* lock,
                                   const wxString& startText)
    : Thread(slot, lock),
      archives_(archives),
      window_(window),
      startText_(startText),
      gate_(std::make_shared<TimeChecker>(200)),
      status_(std::make_shared<Status>()) {}

void UncompressThread::CheckStop() {
  if (TestDestroy()) throw stop_error();
}

void UncompressThread::Post(int id) { PostStatus(window_, id, *status_); }

void UncompressThread::PostGated(int id) {
  if (gate_->Check()) Post(id);
}

wxThread::ExitCode UncompressThread::Entry() {
  status_->message = startText_;
  status_->code = STATUS_UNCOMPRESS_START;
  Post(ID_UNCOMPRESS_STATUS);

  bool failed = false;
  try {
    std::vector<Archive> archives;
    for (const wxString& path : archives_) {
      Archive archive;
      archive.path = lf::narrow_text::ForPath(path);
      archive.volumes = keepArchives_ ? lf::volume_join::Collect(archive.path)
                                      : std::vector<std::string>{archive.path};
      archives.push_back(std::move(archive));
    }
    if (!keepArchives_) {
      for (Archive& archive : archives) archive.usable = JoinVolumes(archive);
    }

    uint64_t total = 0;
    for (const Archive& archive : archives) {
      if (archive.usable) total += ExtractedSize(archive);
    }
    status_->totalSize = total;

    for (const Archive& archive : archives) {
      if (!archive.usable || !Extract(archive)) {
        failed = true;  // kept for a later attempt or a look by hand
        continue;
      }
      if (!keepArchives_) lf::volume_join::Remove(archive.path);
    }
  } catch (const stop_error&) {
    status_->code = STATUS_UNCOMPRESS_STOPPED;
    Post(ID_UNCOMPRESS_STOPPED);
    return nullptr;
  }

  status_->code = STATUS_UNCOMPRESS_DONE;
  if (failed) status_->message = uncompress_messages::kFailedKey;
  Post(ID_UNCOMPRESS_COMPLETED);
  return nullptr;
}

bool UncompressThread::JoinVolumes(Archive& archive) {
  std::string error;
  const auto result = lf::volume_join::Join(
      lf::volume_join::Collect(archive.path), [this] { CheckStop(); }, &error);
  if (result != lf::volume_join::Result::kFailed) return true;
  Logger::ErrorLog(wxString::FromUTF8(error.c_str()));
  return false;
}

uint64_t UncompressThread::ExtractedSize(const Archive& archive) {
  if (IsEmptyZip(archive.volumes)) return 0;
  Zip zip(archive.volumes);
  if (zip.Get() == nullptr) {
    Logger::ErrorLog(uncompress_messages::kSizeOpen);
    return 0;
  }
  unz_global_info64 global;
  if (unzGetGlobalInfo64(zip.Get(), &global) != UNZ_OK) {
    Logger::ErrorLog(uncompress_messages::kSizeInfo);
    return 0;
  }
  uint64_t size = 0;
  std::vector<char> extra;
  for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
    unz_file_info64 info;
    EntryName entry;
    std::optional<uint64_t> localHeader;
    const EntryRead read = ReadEntry(zip, extra, &info, &entry, &localHeader);
    if (read == EntryRead::kNoHeader) {
      Logger::ErrorLog(uncompress_messages::kSizeEntryInfo);
      break;
    }
    if (read == EntryRead::kBadZip64) {
      Logger::ErrorLog(uncompress_messages::kSizeEntryInfo);
    } else if (entry.path.safe && !entry.path.file.empty() && !entry.link &&
               lf::zip_name::SystemHolds(entry.path)) {
      // Only what extraction writes counts, so that the progress of a complete extraction
      // reaches the total.
      size += info.uncompressed_size;
    }
    if (i + 1 < global.number_entry && unzGoToNextFile(zip.Get()) != UNZ_OK) break;
  }
  return size;
}

namespace {

void LogEntry(const char* text, const std::string& name, const std::string& why) {
  Logger::ErrorLog(wxString::FromUTF8(uncompress_messages::EntryLine(text, name, why).c_str()));
}

// A folder entry's mode, applied once the archive's entries are all written: a folder without
// write permission would refuse them.
struct FolderMode {
  std::vector<std::string> segments;
  unsigned mode;
};

// The entry the archive is at, as read from its central header.
struct ZipEntry {
  unz_file_info64 info;
  EntryName name;
  std::optional<uint64_t> localHeader;
};

// How an entry's extraction ended: a failed entry spoils only itself, a fault that would fail
// every entry after it ends the archive's extraction.
enum class EntryResult { kDone, kFailed, kFailedAll };

// Makes a link entry's link, or passes it over with a warning naming it; false when its target
// could not be read.
bool ExtractLink(unzFile zip, const unz_file_info64& info, const EntryName& entry,
                 ExtractFolder& folders) {
  std::string target;
  std::string why;
  if (!entry.path.safe || entry.path.file.empty()) {
    why = uncompress_messages::kWhyLinkOutside;
  } else if (info.uncompressed_size >= kLinkTargetLimit) {
    why = uncompress_messages::kWhyLinkTooLong;
  } else if (const auto read = ReadLinkTarget(zip, info)) {
    target = *read;
    why = folders.CreateLink(entry.path.folders, entry.path.file, target);
    if (why.empty()) return true;
  } else {
    LogEntry(uncompress_messages::kReadEntry, entry.shown, uncompress_messages::kWhyLinkUnreadable);
    return false;
  }
  Logger::WarnLog(wxString::FromUTF8(
      (uncompress_messages::kLinkPassedOver + entry.shown + " -> " + target + " (" + why + ")")
          .c_str()));
  return true;
}

}  // namespace

// One archive's extraction under way: walks its entries in order and writes each below the
// archive's folder, with what every entry shares (the folder, the inflate state, the buffers,
// the writer) made once.
class UncompressThread::ArchiveExtraction {
 public:
  ArchiveExtraction(UncompressThread& thread, const VolumeReader& reader, const Zip& zip,
                    const std::string& folder)
      : thread_(thread),
        reader_(reader),
        archive_(zip),
        zip_(zip.Get()),
        folders_(folder),
        in_(kBufferSize) {}

  // True when every entry was extracted or rightly passed over.
  bool Run(ZPOS64_T entries) {
    bool ok = true;
    for (ZPOS64_T i = 0; i < entries; ++i) {
      thread_.CheckStop();
      if (i > 0 && unzGoToNextFile(zip_) != UNZ_OK) {
        Logger::ErrorLog(uncompress_messages::kNextEntry);
        ok = false;
        break;
      }
      const EntryResult result = ExtractEntry(i);
      if (result == EntryResult::kDone) continue;
      ok = false;
      if (result == EntryResult::kFailedAll) break;
    }
    ApplyFolderModes();
    return ok;
  }

 private:
  EntryResult ExtractEntry(ZPOS64_T index) {
    ZipEntry entry;
    const EntryRead read =
        ReadEntry(archive_, extra_, &entry.info, &entry.name, &entry.localHeader);
    if (read == EntryRead::kNoHeader) {
      // minizip cannot step past an entry whose header it could not read.
      LogEntry(uncompress_messages::kInfo, "#" + std::to_string(index + 1),
               uncompress_messages::kWhyHeader);
      return EntryResult::kFailedAll;
    }
    const EntryName& name = entry.name;
    if (read == EntryRead::kBadZip64) {
      LogEntry(uncompress_messages::kInfo, name.shown, uncompress_messages::kWhyZip64);
      return EntryResult::kFailed;
    }
    if (name.nameTooLong) {
      LogEntry(uncompress_messages::kCreateFile, name.shown, uncompress_messages::kWhyNameTooLong);
      return EntryResult::kFailed;
    }
    if (name.link) {
      return ExtractLink(zip_, entry.info, name, folders_) ? EntryResult::kDone
                                                           : EntryResult::kFailed;
    }
    if (!name.path.safe) return EntryResult::kDone;
    if (!lf::zip_name::SystemHolds(name.path)) {
      LogEntry(uncompress_messages::kCreateFile, name.shown, uncompress_messages::kWhyNameNotHeld);
      return EntryResult::kFailed;
    }
    if (!folders_.Open(name.path.folders)) {
      const int error = errno;
      LogEntry(uncompress_messages::kMakeDir, name.shown, Errno(error));
      // A link or file in the way spoils this entry only; anything else would fail them all.
      if (error == ELOOP || error == ENOTDIR || error == EEXIST) return EntryResult::kFailed;
      return EntryResult::kFailedAll;
    }
    if (name.path.file.empty()) {
      if (name.mode) folderModes_.push_back({name.path.folders, *name.mode});
      return EntryResult::kDone;
    }
    return ExtractFile(entry);
  }

  // Creates the entry's file in the folder just opened and writes its data; a damaged entry's
  // file is removed.
  EntryResult ExtractFile(const ZipEntry& entry) {
    const unz_file_info64& info = entry.info;
    const std::string& shown = entry.name.shown;
    const std::string& name = entry.name.path.file;
    const int file = folders_.OpenNewFile(name, entry.name.mode.value_or(0666));
    if (file < 0) {
      const int error = errno;
      LogEntry(uncompress_messages::kCreateFile, shown, Errno(error));
      if (error == ELOOP || error == EISDIR || error == ETXTBSY) return EntryResult::kFailed;
      return EntryResult::kFailedAll;
    }
    std::optional<uint64_t> data;
    if (CanRead(info)) data = FindData(zip_, reader_, entry.localHeader);
    writer_.Begin(file, data ? info.uncompressed_size : 0);  // the writer owns the file now
    if (!data) {
      writer_.End();
      LogEntry(
          uncompress_messages::kOpenEntry, shown,
          CanRead(info) ? uncompress_messages::kWhyLocalHeader : uncompress_messages::kWhyMethod);
      return EntryResult::kFailed;  // the file stays empty
    }
    std::string why;
    const DataResult result = WriteData(info, *data, &why);
    if (result == DataResult::kUnwritable) {
      LogEntry(uncompress_messages::kWriteFile, shown, Errno(writer_.Error()));
      folders_.RemoveFile(name);
      return EntryResult::kFailedAll;  // a full disk fails every entry after this one too
    }
    if (result == DataResult::kUnreadable || writer_.Crc() != info.crc) {
      const bool crc = result != DataResult::kUnreadable;
      LogEntry(crc ? uncompress_messages::kCrcEntry : uncompress_messages::kReadEntry, shown,
               crc ? std::string(uncompress_messages::kWhyCrc) : why);
      folders_.RemoveFile(name);  // no half or wrong file is left for a game to load
      return EntryResult::kFailed;
    }
    return EntryResult::kDone;
  }

  // Copies the entry's data from `at` into the file the writer began, counting the bytes
  // written into the progress; unwritable also when the file could not be finished.
  DataResult WriteData(const unz_file_info64& info, uint64_t at, std::string* why) {
    Status& status = *thread_.status_;
    const uint64_t before = status.totalDownloaded;
    const DataResult result = CopyData(
        reader_, inflater_, at, info, in_, writer_, [this] { thread_.CheckStop(); },
        [&] {
          status.code = STATUS_UNCOMPRESS_PROGRESS;
          status.totalDownloaded = before + writer_.Written();
          thread_.PostGated(ID_UNCOMPRESS_STATUS);
        },
        why);
    const bool written = writer_.End();
    status.totalDownloaded = before + writer_.Written();
    return written ? result : DataResult::kUnwritable;
  }

  // Deepest first, so a folder that loses its search bit for others has its own done already.
  void ApplyFolderModes() {
    for (auto it = folderModes_.rbegin(); it != folderModes_.rend(); ++it) {
      folders_.RestrictMode(it->segments, it->mode);
    }
  }

  UncompressThread& thread_;
  const VolumeReader& reader_;
  const Zip& archive_;
  unzFile zip_;
  ExtractFolder folders_;
  Inflater inflater_;
  std::vector<char> in_;     // compressed data as read
  std::vector<char> extra_;  // the current entry's extra field
  std::vector<FolderMode> folderModes_;
  BlockWriter writer_;
};

bool UncompressThread::Extract(const Archive& archive) {
  const VolumeReader reader(archive.volumes);
  if (reader.IsOpen() && IsEmptyZip(reader)) return true;
  Zip zip(archive.volumes);
  if (zip.Get() == nullptr || !reader.IsOpen()) {
    Logger::ErrorLog(uncompress_messages::kOpen);
    return false;
  }
  unz_global_info64 global;
  if (unzGetGlobalInfo64(zip.Get(), &global) != UNZ_OK) {
    Logger::ErrorLog(uncompress_messages::kInfo);
    return false;
  }
  ArchiveExtraction extraction(*this, reader, zip, ExtractFolder::FolderOf(archive.path));
  return extraction.Run(global.number_entry);
}
