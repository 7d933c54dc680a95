#include "install/ZipOpen.h"

#include <algorithm>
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
