#include "install/UncompressThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <wx/event.h>

#include "gear/log/Logger.h"
#include "install/UncompressMessages.h"
#include "install/VolumeJoin.h"
#include "install/ZipEntryName.h"
#include "install/ZipOpen.h"

const int ID_UNCOMPRESS_STATUS = wxNewEventType();
const int ID_UNCOMPRESS_STOPPED = wxNewEventType();
const int ID_UNCOMPRESS_COMPLETED = wxNewEventType();

namespace {

// Output blocks of 64 KiB: each call into minizip costs a little (a seek, a checksum step).
constexpr size_t kBufferSize = 64 << 10;
constexpr size_t kWriteBufferSize = 256 << 10;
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
  // Closes now and reports whether everything written reached the file system.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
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

// Reads the current entry's information and name; false when minizip fails. `extra` is room
// for the entry's extra field, which may tell the name's encoding.
bool ReadEntry(unzFile zip, std::vector<char>& extra, unz_file_info64* info, EntryName* entry) {
  char name[kNameBufferSize + 1] = {};
  extra.resize(0xFFFF);
  if (unzGetCurrentFileInfo64(zip, info, name, kNameBufferSize, extra.data(),
                              static_cast<uLong>(extra.size()), nullptr, 0) != UNZ_OK) {
    return false;
  }
  entry->nameTooLong = info->size_filename >= kNameBufferSize;
  if (entry->nameTooLong || IsSymlink(*info)) {
    entry->path = {};
    return true;
  }
  const std::string_view extraField(extra.data(), std::min<size_t>(info->size_file_extra, extra.size()));
  // The name ends at its first zero byte.
  entry->path = zip_name::Split(zip_name::ToUtf8(name, info->flag, info->version, extraField));
  return true;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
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
    if (!ReadEntry(zip.Get(), extra, &info, &entry)) {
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
  if (zip.Get() == nullptr) {
    Logger::ErrorLog(uncompress_msg::kOpen);
    return false;
  }
  unz_global_info64 global;
  if (unzGetGlobalInfo64(zip.Get(), &global) != UNZ_OK) {
    Logger::ErrorLog(uncompress_msg::kInfo);
    return false;
  }
  FolderMaker folders(FolderOf(archive.path));
  std::vector<char> buffer(kWriteBufferSize);
  std::vector<char> extra;
  bool ok = true;

  for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
    CheckStop();
    unz_file_info64 info;
    EntryName entry;
    if (!ReadEntry(zip.Get(), extra, &info, &entry)) return false;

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
        if (unzOpenCurrentFilePassword(zip.Get(), nullptr) != UNZ_OK) {
          Logger::ErrorLog(uncompress_msg::kOpenEntry);
          ok = false;
        } else {
          bool complete = true;
          bool written = true;
          // Read in blocks of kBufferSize, written in larger pieces: one system call per
          // block costs more than the inflating on a fast disk.
          size_t filled = 0;
          auto flush = [&] {
            if (filled == 0) return true;
            if (!WriteAll(file.Get(), buffer.data(), filled)) return false;
            status_->code = STATUS_UNCOMPRESS_PROGRESS;
            status_->totalDownloaded += filled;
            filled = 0;
            PostGated(ID_UNCOMPRESS_STATUS);
            return true;
          };
          for (;;) {
            if (TestDestroy()) {
              flush();
              throw stop_error();
            }
            if (buffer.size() - filled < kBufferSize && !flush()) {
              Logger::ErrorLog(uncompress_msg::kWriteFile);
              written = false;
              break;
            }
            const int n = unzReadCurrentFile(zip.Get(), buffer.data() + filled, kBufferSize);
            if (n < 0) {
              Logger::ErrorLog(uncompress_msg::kReadEntry);
              complete = false;
              break;
            }
            if (n == 0) {
              if (!flush()) {
                Logger::ErrorLog(uncompress_msg::kWriteFile);
                written = false;
              }
              break;
            }
            filled += static_cast<size_t>(n);
          }
          const int closed = unzCloseCurrentFile(zip.Get());
          if (complete && written && closed == UNZ_CRCERROR) {
            Logger::ErrorLog(uncompress_msg::kCrcEntry);
            ok = false;
          }
          if (!file.Close() && written) {
            Logger::ErrorLog(uncompress_msg::kWriteFile);
            written = false;
          }
          if (!complete || !written) return false;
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
