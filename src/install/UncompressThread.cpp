#include "install/UncompressThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include <wx/event.h>
#include <zlib.h>

#include "gear/log/Logger.h"
#include "install/BlockWriter.h"
#include "install/UncompressMessages.h"
#include "install/VolumeJoin.h"
#include "install/ZipEntryName.h"
#include "install/ZipOpen.h"

const int ID_UNCOMPRESS_STATUS = wxNewEventType();
const int ID_UNCOMPRESS_STOPPED = wxNewEventType();
const int ID_UNCOMPRESS_COMPLETED = wxNewEventType();

namespace {

// Compressed data is read in blocks of 64 KiB, like the blocks written: inflate, checksum and
// write then work in the processor's cache (256 KiB blocks took a fifth longer on mixed data);
// smaller blocks cost more system calls.
constexpr size_t kBufferSize = BlockWriter::kBlockSize;
constexpr unsigned kNameBufferSize = 1024;

std::string Narrow(const wxString& text) {
  wxScopedCharBuffer bytes = text.fn_str();
  if (bytes.length() == 0 && !text.empty()) bytes = text.utf8_str();
  return std::string(bytes.data(), bytes.length());
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

class Zip {
 public:
  explicit Zip(unzFile zip) : zip_(zip) {}
  ~Zip() {
    if (zip_ != nullptr) unzClose(zip_);
  }
  Zip(const Zip&) = delete;
  Zip& operator=(const Zip&) = delete;
  unzFile Get() const { return zip_; }

 private:
  unzFile zip_;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
 private:
  int fd_;
};

// An entry that extraction writes to disk: its name, read in the archive's encoding, is safe
// below the folder, and it is no symbolic link (an archive never creates one).
struct EntryName {
  zip_name::EntryPath path;
  bool nameTooLong = false;
};

bool IsSymlink(const unz_file_info64& info) {
  const unsigned long host = info.version >> 8;
  const unsigned long mode = (info.external_fa >> 16) & 0170000;
  return (host == 3 || host == 19) && mode == 0120000;
}

// Reads the current entry's information and name; false when minizip fails or the entry's
// ZIP64 field lacks a size. `extra` is room for the entry's extra field, which may tell the
// name's encoding and the sizes and offset of an entry beyond 4 GiB.
bool ReadEntry(unzFile zip, std::vector<char>& extra, unz_file_info64* info, EntryName* entry,
               std::optional<uint64_t>* localHeader) {
  char name[kNameBufferSize + 1] = {};
  extra.resize(0xFFFF);
  if (unzGetCurrentFileInfo64(zip, info, name, kNameBufferSize, extra.data(),
                              static_cast<uLong>(extra.size()), nullptr, 0) != UNZ_OK) {
    return false;
  }
  const std::string_view extraField(extra.data(), std::min<size_t>(info->size_file_extra, extra.size()));
  if (!ApplyZip64Field(extraField, info, localHeader)) return false;
  entry->nameTooLong = info->size_filename >= kNameBufferSize;
  if (entry->nameTooLong || IsSymlink(*info)) {
    entry->path = {};
    return true;
  }
  // The name ends at its first zero byte.
  entry->path = zip_name::Split(zip_name::ToUtf8(name, info->flag, info->version, extraField));
  return true;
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

// Where the entry's data begins, when it can be read at all (neither encrypted nor compressed
// other than by deflate). minizip finds and checks the local header; one beyond 4 GiB, where
// minizip cannot look, is found through the ZIP64 offset.
std::optional<uint64_t> FindData(unzFile zip, const VolumeReader& reader,
                                 const unz_file_info64& info,
                                 const std::optional<uint64_t>& localHeader) {
  if ((info.flag & 1) != 0) return std::nullopt;
  if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) return std::nullopt;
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
// the entry's uncompressed size, or ends before it, is unreadable. The CRC is the writer's.
DataResult CopyData(const VolumeReader& reader, Inflater& inflater, uint64_t at,
                    const unz_file_info64& info, std::vector<char>& in, BlockWriter& writer,
                    const std::function<void()>& check, const std::function<void()>& written) {
  const bool stored = info.compression_method == 0;
  if (stored && info.compressed_size != info.uncompressed_size) return DataResult::kUnreadable;
  z_stream* z = stored ? nullptr : inflater.Reset();
  if (!stored && z == nullptr) return DataResult::kUnreadable;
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
          return DataResult::kUnreadable;
        }
      }
      produced = BlockWriter::kBlockSize - z->avail_out;
    }
    if (produced > outLeft) return DataResult::kUnreadable;
    outLeft -= produced;
    if (stored) ended = outLeft == 0;
    if (produced > 0) {
      if (!writer.Put(produced)) return DataResult::kUnwritable;
      written();
    }
  }
  return outLeft == 0 ? DataResult::kComplete : DataResult::kUnreadable;
}

// Folders below the extraction folder, opened one segment at a time without following a
// symbolic link, so that a link already in the folder cannot lead the writes outside it. The
// last folder stays open: entries of one folder usually follow each other.
class FolderMaker {
 public:
  explicit FolderMaker(const std::string& destination)
      : root_(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

  // A descriptor of the folder (owned here), or -1.
  int Open(const std::vector<std::string>& segments) {
    if (root_.Get() < 0) return -1;
    if (segments.empty()) return root_.Get();
    std::string key;
    for (const std::string& s : segments) key += s + '/';
    if (last_.Get() >= 0 && key == lastKey_) return last_.Get();
    last_.Reset();
    lastKey_.clear();
    int parent = root_.Get();
    Fd current;
    for (const std::string& segment : segments) {
      if (::mkdirat(parent, segment.c_str(), 0777) != 0 && errno != EEXIST) return -1;
      const int fd =
          ::openat(parent, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return -1;
      current.Reset(fd);
      parent = fd;
    }
    last_.Reset(current.Release());
    lastKey_ = key;
    return last_.Get();
  }

 private:
  Fd root_;
  Fd last_;
  std::string lastKey_;
};

// Creates `name` in `folder`, replacing whatever file or link was there, never following one.
int CreateFile(int folder, const std::string& name) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(folder, name.c_str(), kFlags, 0666);
  if (fd < 0 && errno == EEXIST && ::unlinkat(folder, name.c_str(), 0) == 0) {
    fd = ::openat(folder, name.c_str(), kFlags, 0666);
  }
  return fd;
}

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
      archive.path = Narrow(path);
      archive.volumes = keepArchives_ ? volume_join::Collect(archive.path)
                                      : std::vector<std::string>{archive.path};
      archives.push_back(std::move(archive));
    }
    if (!keepArchives_) {
      for (Archive& archive : archives) archive.usable = JoinVolumes(archive);
    }

    uint64_t total = 0;
    for (const Archive& archive : archives) {
      if (archive.usable) total += ArchiveSize(archive);
    }
    status_->totalSize = total;

    for (const Archive& archive : archives) {
      if (!archive.usable || !Extract(archive)) {
        failed = true;  // kept for a later attempt or a look by hand
        continue;
      }
      if (!keepArchives_) ::unlink(archive.path.c_str());
    }
  } catch (const stop_error&) {
    status_->code = STATUS_UNCOMPRESS_STOPPED;
    Post(ID_UNCOMPRESS_STOPPED);
    return nullptr;
  }

  status_->code = STATUS_UNCOMPRESS_DONE;
  if (failed) status_->message = uncompress_msg::kFailedKey;
  Post(ID_UNCOMPRESS_COMPLETED);
  return nullptr;
}

bool UncompressThread::JoinVolumes(Archive& archive) {
  std::string error;
  const auto result = volume_join::Join(volume_join::Collect(archive.path),
                                        [this] { CheckStop(); }, &error);
  if (result != volume_join::Result::kFailed) return true;
  Logger::ErrorLog(wxString::FromUTF8(error.c_str()));
  return false;
}

uint64_t UncompressThread::ArchiveSize(const Archive& archive) {
  Zip zip(OpenZip(archive.volumes));
  if (zip.Get() == nullptr) {
    Logger::ErrorLog(uncompress_msg::kSizeOpen);
    return 0;
  }
  unz_global_info64 global;
  if (unzGetGlobalInfo64(zip.Get(), &global) != UNZ_OK) {
    Logger::ErrorLog(uncompress_msg::kSizeInfo);
    return 0;
  }
  uint64_t size = 0;
  std::vector<char> extra;
  for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
    unz_file_info64 info;
    EntryName entry;
    std::optional<uint64_t> localHeader;
    if (!ReadEntry(zip.Get(), extra, &info, &entry, &localHeader)) {
      Logger::ErrorLog(uncompress_msg::kSizeEntryInfo);
      break;
    }
    // Only what extraction writes counts, so that the progress of a complete extraction
    // reaches the total.
    if (entry.path.safe && !entry.path.file.empty()) size += info.uncompressed_size;
    if (i + 1 < global.number_entry && unzGoToNextFile(zip.Get()) != UNZ_OK) break;
  }
  return size;
}

bool UncompressThread::Extract(const Archive& archive) {
  Zip zip(OpenZip(archive.volumes));
  const VolumeReader reader(archive.volumes);
  if (zip.Get() == nullptr || !reader.IsOpen()) {
    Logger::ErrorLog(uncompress_msg::kOpen);
    return false;
  }
  unz_global_info64 global;
  if (unzGetGlobalInfo64(zip.Get(), &global) != UNZ_OK) {
    Logger::ErrorLog(uncompress_msg::kInfo);
    return false;
  }
  FolderMaker folders(FolderOf(archive.path));
  Inflater inflater;
  std::vector<char> in(kBufferSize);
  std::vector<char> extra;
  BlockWriter writer;
  bool ok = true;

  for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
    CheckStop();
    unz_file_info64 info;
    EntryName entry;
    std::optional<uint64_t> localHeader;
    if (!ReadEntry(zip.Get(), extra, &info, &entry, &localHeader)) return false;

    if (entry.nameTooLong) {
      Logger::ErrorLog(uncompress_msg::kCreateFile);
      ok = false;
    } else if (entry.path.safe) {
      const int folder = folders.Open(entry.path.folders);
      if (folder < 0) {
        Logger::ErrorLog(uncompress_msg::kMakeDir);
        return false;
      }
      if (!entry.path.file.empty()) {
        Fd file(CreateFile(folder, entry.path.file));
        if (file.Get() < 0) {
          Logger::ErrorLog(uncompress_msg::kCreateFile);
          return false;
        }
        const std::optional<uint64_t> data = FindData(zip.Get(), reader, info, localHeader);
        if (!data) {
          Logger::ErrorLog(uncompress_msg::kOpenEntry);
          ok = false;  // the file stays empty
        } else {
          const uint64_t before = status_->totalDownloaded;
          writer.Begin(file.Release(), info.uncompressed_size);
          const DataResult result = CopyData(
              reader, inflater, *data, info, in, writer, [this] { CheckStop(); },
              [&] {
                status_->code = STATUS_UNCOMPRESS_PROGRESS;
                status_->totalDownloaded = before + writer.Written();
                PostGated(ID_UNCOMPRESS_STATUS);
              });
          const bool written = writer.End();
          status_->totalDownloaded = before + writer.Written();
          if (result == DataResult::kUnwritable || !written) {
            Logger::ErrorLog(uncompress_msg::kWriteFile);
            return false;
          }
          if (result == DataResult::kUnreadable) {
            Logger::ErrorLog(uncompress_msg::kReadEntry);
            return false;
          }
          if (writer.Crc() != info.crc) {
            Logger::ErrorLog(uncompress_msg::kCrcEntry);
            ok = false;
          }
        }
      }
    }

    if (i + 1 < global.number_entry && unzGoToNextFile(zip.Get()) != UNZ_OK) {
      Logger::ErrorLog(uncompress_msg::kNextEntry);
      return false;
    }
  }
  return ok;
}
