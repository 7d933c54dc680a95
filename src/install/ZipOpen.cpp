#include "install/ZipOpen.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/file_access.h"

namespace lf {

namespace {

// minizip reads the headers in pieces of a few bytes, with a seek before each; entry data is
// read elsewhere. A small cache serves the central directory, and a local header costs one
// read: a larger one would be mostly refilled for nothing on each jump between the two.
constexpr size_t kCacheSize = 16 << 10;

}  // namespace

// The volumes as one stream for minizip, with a cache for its small header reads.
struct ZipStream {
  explicit ZipStream(const std::vector<std::string>& volumes)
      : reader(volumes), cache(kCacheSize) {}
  VolumeReader reader;
  std::vector<char> cache;
  uint64_t cacheAt = 0;
  size_t cached = 0;
  uint64_t pos = 0;
  uint64_t lastSet = 0;  // where the last seek from the start led
  bool failed = false;
};

namespace {

// What OpenZip hands minizip as the file functions' opaque value.
struct Opening {
  const std::vector<std::string>* volumes;
  const ZipStream* stream = nullptr;
};

voidpf ZCALLBACK ConcatOpen(voidpf opaque, const void* /*filename*/, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  auto* opening = static_cast<Opening*>(opaque);
  auto c = std::make_unique<ZipStream>(*opening->volumes);
  if (!c->reader.IsOpen()) return nullptr;
  opening->stream = c.get();
  return c.release();
}

uLong ZCALLBACK ConcatRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* c = static_cast<ZipStream*>(stream);
  auto* out = static_cast<char*>(buf);
  uLong done = 0;
  while (done < size && c->pos < c->reader.Size()) {
    if (c->pos < c->cacheAt || c->pos >= c->cacheAt + c->cached) {
      const size_t n =
          static_cast<size_t>(std::min<uint64_t>(kCacheSize, c->reader.Size() - c->pos));
      c->cached = 0;
      if (!c->reader.ReadAt(c->pos, c->cache.data(), n)) {
        c->failed = true;
        break;
      }
      c->cacheAt = c->pos;
      c->cached = n;
    }
    const size_t offset = static_cast<size_t>(c->pos - c->cacheAt);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size - done, c->cached - offset));
    std::memcpy(out + done, c->cache.data() + offset, n);
    done += static_cast<uLong>(n);
    c->pos += n;
  }
  return done;
}

uLong ZCALLBACK ConcatWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK ConcatTell(voidpf, voidpf stream) {
  return static_cast<ZipStream*>(stream)->pos;
}

// minizip moves backwards with SEEK_CUR and an offset that wrapped around, as fseeko would
// read it: the offset is taken as signed.
long ZCALLBACK ConcatSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* c = static_cast<ZipStream*>(stream);
  const auto delta = static_cast<int64_t>(offset);
  int64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = static_cast<int64_t>(c->pos);
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = static_cast<int64_t>(c->reader.Size());
      break;
    default:
      return -1;
  }
  if ((delta < 0 && base < -delta) || (delta > 0 && base > INT64_MAX - delta)) return -1;
  c->pos = static_cast<uint64_t>(base + delta);
  if (origin == ZLIB_FILEFUNC_SEEK_SET) c->lastSet = c->pos;
  return 0;
}

int ZCALLBACK ConcatClose(voidpf, voidpf stream) {
  delete static_cast<ZipStream*>(stream);
  return 0;
}

int ZCALLBACK ConcatError(voidpf, voidpf stream) {
  return static_cast<ZipStream*>(stream)->failed ? 1 : 0;
}

}  // namespace

unzFile OpenZip(const std::vector<std::string>& volumes, const ZipStream** stream) {
  if (volumes.empty()) return nullptr;
  zlib_filefunc64_def functions;
  functions.zopen64_file = ConcatOpen;
  functions.zread_file = ConcatRead;
  functions.zwrite_file = ConcatWrite;
  functions.ztell64_file = ConcatTell;
  functions.zseek64_file = ConcatSeek;
  functions.zclose_file = ConcatClose;
  functions.zerror_file = ConcatError;
  // Only used while unzOpen2_64 runs: it opens the stream before it returns.
  Opening opening{&volumes};
  functions.opaque = &opening;
  unzFile zip = unzOpen2_64(volumes[0].c_str(), &functions);
  if (stream != nullptr) *stream = zip != nullptr ? opening.stream : nullptr;
  return zip;
}

VolumeReader::VolumeReader(const std::vector<std::string>& volumes) {
  for (const std::string& path : volumes) {
    const int fd = OpenForReading(path);
    const long long size = fd >= 0 ? SizeOf(fd) : -1;
    if (size < 0) {
      CloseFile(fd);
      for (int open : fds_) CloseFile(open);
      fds_.clear();
      return;
    }
    fds_.push_back(fd);
    starts_.push_back(size_);
    size_ += static_cast<uint64_t>(size);
  }
}

VolumeReader::~VolumeReader() {
  for (int fd : fds_) CloseFile(fd);
}

bool VolumeReader::ReadAt(uint64_t pos, char* data, size_t size) const {
  if (pos > size_ || size > size_ - pos) return false;
  while (size > 0) {
    const size_t i = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), pos) -
                                         starts_.begin()) -
                     1;
    const uint64_t end = i + 1 < starts_.size() ? starts_[i + 1] : size_;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, end - pos));
    const long long n = lf::ReadAt(fds_[i], data, want, pos - starts_[i]);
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

// minizip reads an entry's central header from a seek to its start, and seeks only onwards from
// there until it has read the header whole.
bool RestoreStoredSizes(const ZipStream* stream, unz_file_info64* info) {
  constexpr size_t kCentralHeaderSize = 46;
  char header[kCentralHeaderSize];
  if (stream == nullptr || !stream->reader.ReadAt(stream->lastSet, header, sizeof header)) {
    return false;
  }
  const std::string_view bytes(header, sizeof header);
  if (Le(bytes, 0, 4) != 0x02014b50 || Le(bytes, 16, 4) != info->crc ||
      Le(bytes, 28, 2) != info->size_filename || Le(bytes, 30, 2) != info->size_file_extra) {
    return false;
  }
  info->compressed_size = Le(bytes, 20, 4);
  info->uncompressed_size = Le(bytes, 24, 4);
  return true;
}

bool IsEmptyZip(const VolumeReader& reader) {
  constexpr size_t kEndRecordSize = 22;
  char record[kEndRecordSize];
  if (reader.Size() < kEndRecordSize || reader.Size() > kEndRecordSize + 0xFFFF ||
      !reader.ReadAt(0, record, sizeof record)) {
    return false;
  }
  const std::string_view bytes(record, sizeof record);
  return Le(bytes, 0, 4) == 0x06054b50 && Le(bytes, 4, 4) == 0 && Le(bytes, 8, 4) == 0 &&
         Le(bytes, 12, 8) == 0 && Le(bytes, 20, 2) == reader.Size() - kEndRecordSize;
}

bool IsEmptyZip(const std::vector<std::string>& volumes) {
  const VolumeReader reader(volumes);
  return reader.IsOpen() && IsEmptyZip(reader);
}

std::optional<uint64_t> EntryDataStart(const VolumeReader& reader, uint64_t localHeader) {
  constexpr size_t kLocalHeaderSize = 30;
  char header[kLocalHeaderSize];
  if (!reader.ReadAt(localHeader, header, sizeof header)) return std::nullopt;
  const std::string_view bytes(header, sizeof header);
  if (Le(bytes, 0, 4) != 0x04034b50) return std::nullopt;
  return localHeader + kLocalHeaderSize + Le(bytes, 26, 2) + Le(bytes, 28, 2);
}

}  // namespace lf
