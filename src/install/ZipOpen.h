// Opening a zip archive with minizip's 64-bit interface, from one file or from numbered
// volumes read back to back without joining them, and reading the entries' data past minizip.
//
// minizip 1.1 walks the central directory well but, on Linux, takes an entry's sizes and local
// header offset from the 32-bit fields only: an entry of 4 GiB or more (0xFFFFFFFF there, the
// real value in the ZIP64 field) is mis-sized. The helpers below read those values and the data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unzip.h>

namespace lf {

// What minizip reads the volumes through (owned by minizip's handle, gone with unzClose).
struct ZipStream;

// Reads `volumes` (paths as the platform layer takes them, opened for reading only; minizip
// never opens a file by name itself) as one archive. Null on failure. Close with unzClose.
// `stream`, when given, gets what the handle reads through.
unzFile OpenZip(const std::vector<std::string>& volumes, const ZipStream** stream = nullptr);

class VolumeReader;

// True for an archive of no entries: its end record alone (with its comment), at offset 0,
// where minizip does not look for it.
bool IsEmptyZip(const VolumeReader& reader);
bool IsEmptyZip(const std::vector<std::string>& volumes);

// The same volumes as one file, read at any position.
class VolumeReader {
 public:
  explicit VolumeReader(const std::vector<std::string>& volumes);
  ~VolumeReader();
  VolumeReader(const VolumeReader&) = delete;
  VolumeReader& operator=(const VolumeReader&) = delete;

  bool IsOpen() const { return !fds_.empty(); }
  uint64_t Size() const { return size_; }
  // Fills `data` with the `size` bytes at `pos`; false on a read failure or past the end.
  bool ReadAt(uint64_t pos, char* data, size_t size) const;

 private:
  std::vector<int> fds_;
  std::vector<uint64_t> starts_;  // where each volume begins
  uint64_t size_ = 0;
};

// Takes the values of `info`'s fields stored as 0xFFFFFFFF from the ZIP64 extended information
// field (id 1) in the central directory entry's `extra`, in the format's order: uncompressed
// size, compressed size, local header offset. A value that follows the sizes the entry needed
// is the local header offset and goes to `localHeader`. False when the ZIP64 field is there but
// too short for the sizes; without the field the 32-bit values stand.
bool ApplyZip64Field(std::string_view extra, unz_file_info64* info,
                     std::optional<uint64_t>* localHeader);

// Puts back into `info` the sizes as the entry's central header stores them (0xFFFFFFFF where
// the ZIP64 field holds them), so that ApplyZip64Field starts from the same values everywhere:
// minizip 1.1 reads that field itself where `unsigned long` has 32 bits (Windows), without
// minding its length, and never where it has 64 (Linux). Call right after
// unzGetCurrentFileInfo64 on the handle that reads through `stream`; false (and `info` as it
// was) when the header there is not that entry's.
bool RestoreStoredSizes(const ZipStream* stream, unz_file_info64* info);

// Where the data of the entry whose local header is at `localHeader` begins; nothing when no
// local header is there.
std::optional<uint64_t> EntryDataStart(const VolumeReader& reader, uint64_t localHeader);

}  // namespace lf
