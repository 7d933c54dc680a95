#include "install/ZipOpen.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

constexpr size_t kReadBuffer = 256 << 10;

// The volumes as one stream: `starts[i]` is where volume i begins in it.
struct Concatenation {
  std::vector<FILE*> files;
  std::vector<std::unique_ptr<char[]>> buffers;  // stdio takes its size only with a buffer
  std::vector<uint64_t> starts;
  std::vector<uint64_t> positions;  // each file's own read position, to avoid needless seeks
  uint64_t size = 0;
  uint64_t pos = 0;
  bool failed = false;

  ~Concatenation() {
    for (FILE* f : files) std::fclose(f);
  }
};

voidpf ZCALLBACK ConcatOpen(voidpf opaque, const void* /*filename*/, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  const auto* volumes = static_cast<const std::vector<std::string>*>(opaque);
  auto* c = new Concatenation;
  for (const std::string& path : *volumes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    // minizip reads 16 KiB at a time and seeks before each read; a larger buffer and no seek
    // to where the file already is save two system calls per read.
    if (f != nullptr) {
      c->buffers.push_back(std::make_unique<char[]>(kReadBuffer));
      std::setvbuf(f, c->buffers.back().get(), _IOFBF, kReadBuffer);
    }
    if (f == nullptr || fseeko(f, 0, SEEK_END) != 0) {
      if (f != nullptr) std::fclose(f);
      delete c;
      return nullptr;
    }
    c->files.push_back(f);
    c->starts.push_back(c->size);
    c->positions.push_back(UINT64_MAX);
    c->size += static_cast<uint64_t>(ftello(f));
  }
  return c;
}

uLong ZCALLBACK ConcatRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* c = static_cast<Concatenation*>(stream);
  auto* out = static_cast<char*>(buf);
  uLong done = 0;
  while (done < size && c->pos < c->size) {
    const size_t i =
        static_cast<size_t>(std::upper_bound(c->starts.begin(), c->starts.end(), c->pos) -
                            c->starts.begin()) - 1;
    const uint64_t end = i + 1 < c->starts.size() ? c->starts[i + 1] : c->size;
    const uint64_t local = c->pos - c->starts[i];
    if (c->positions[i] != local && fseeko(c->files[i], static_cast<off_t>(local), SEEK_SET) != 0) {
      c->failed = true;
      break;
    }
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, end - c->pos));
    const size_t n = std::fread(out + done, 1, want, c->files[i]);
    c->positions[i] = local + n;
    c->pos += n;
    done += static_cast<uLong>(n);
    if (n < want) {
      c->failed = true;
      break;
    }
  }
  return done;
}

uLong ZCALLBACK ConcatWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK ConcatTell(voidpf, voidpf stream) {
  return static_cast<Concatenation*>(stream)->pos;
}

// minizip moves backwards with SEEK_CUR and an offset that wrapped around, as fseeko would
// read it: the offset is taken as signed.
long ZCALLBACK ConcatSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* c = static_cast<Concatenation*>(stream);
  const auto delta = static_cast<int64_t>(offset);
  int64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = static_cast<int64_t>(c->pos); break;
    case ZLIB_FILEFUNC_SEEK_END: base = static_cast<int64_t>(c->size); break;
    default: return -1;
  }
  if ((delta < 0 && base < -delta) || (delta > 0 && base > INT64_MAX - delta)) return -1;
  c->pos = static_cast<uint64_t>(base + delta);
  return 0;
}

int ZCALLBACK ConcatClose(voidpf, voidpf stream) {
  delete static_cast<Concatenation*>(stream);
  return 0;
}

int ZCALLBACK ConcatError(voidpf, voidpf stream) {
  return static_cast<Concatenation*>(stream)->failed ? 1 : 0;
}

}  // namespace

unzFile OpenZip(const std::vector<std::string>& volumes) {
  if (volumes.empty()) return nullptr;
  zlib_filefunc64_def functions;
  functions.zopen64_file = ConcatOpen;
  functions.zread_file = ConcatRead;
  functions.zwrite_file = ConcatWrite;
  functions.ztell64_file = ConcatTell;
  functions.zseek64_file = ConcatSeek;
  functions.zclose_file = ConcatClose;
  functions.zerror_file = ConcatError;
  // Only read while unzOpen2_64 runs: it opens the stream before it returns.
  functions.opaque = const_cast<std::vector<std::string>*>(&volumes);
  return unzOpen2_64(volumes[0].c_str(), &functions);
}

VolumeReader::VolumeReader(const std::vector<std::string>& volumes) {
  for (const std::string& path : volumes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const off_t size = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : -1;
    if (size < 0) {
      if (fd >= 0) ::close(fd);
      for (int open : fds_) ::close(open);
      fds_.clear();
      return;
    }
    fds_.push_back(fd);
    starts_.push_back(size_);
    size_ += static_cast<uint64_t>(size);
  }
}

VolumeReader::~VolumeReader() {
  for (int fd : fds_) ::close(fd);
}

bool VolumeReader::ReadAt(uint64_t pos, char* data, size_t size) const {
  if (pos > size_ || size > size_ - pos) return false;
  while (size > 0) {
    const size_t i = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), pos) -
                                         starts_.begin()) - 1;
    const uint64_t end = i + 1 < starts_.size() ? starts_[i + 1] : size_;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, end - pos));
    const ssize_t n = ::pread(fds_[i], data, want, static_cast<off_t>(pos - starts_[i]));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the file shrank
    pos += static_cast<uint64_t>(n);
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

uint64_t Le(std::string_view bytes, size_t at, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

constexpr uint64_t kInZip64 = 0xFFFFFFFF;

}  // namespace

bool ApplyZip64Field(std::string_view extra, unz_file_info64* info,
                     std::optional<uint64_t>* localHeader) {
  localHeader->reset();
  size_t at = 0;
  while (extra.size() - at >= 4) {
    const uint64_t id = Le(extra, at, 2);
    const size_t size = static_cast<size_t>(Le(extra, at + 2, 2));
    const std::string_view data = extra.substr(at + 4, size);  // cut short at the end
    at += 4 + std::min(size, extra.size() - at - 4);
    if (id != 1) continue;
    size_t used = 0;
    for (ZPOS64_T* field : {&info->uncompressed_size, &info->compressed_size}) {
      if (*field != kInZip64) continue;
      if (data.size() - used < 8) return false;
      *field = Le(data, used, 8);
      used += 8;
    }
    if (data.size() - used >= 8) *localHeader = Le(data, used, 8);
    return true;
  }
  return true;
}

std::optional<uint64_t> EntryDataStart(const VolumeReader& reader, uint64_t localHeader) {
  constexpr size_t kLocalHeaderSize = 30;
  char header[kLocalHeaderSize];
  if (!reader.ReadAt(localHeader, header, sizeof header)) return std::nullopt;
  const std::string_view bytes(header, sizeof header);
  if (Le(bytes, 0, 4) != 0x04034b50) return std::nullopt;
  if (localHeader > UINT64_MAX - 0x20000) return std::nullopt;
  return localHeader + kLocalHeaderSize + Le(bytes, 26, 2) + Le(bytes, 28, 2);
}
