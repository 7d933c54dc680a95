// Keeps the resume record on disk while a download runs, so that a crash, a power cut or a
// killed process costs only the bytes of the last few seconds.
//
// The record must never count a byte that is not on stable storage: after a power cut the file
// system may hold the new record but lose the file data written just before it, and the next
// start would then continue after a hole. So each keep
//   1. reads the counts (every byte they count has been written to its file),
//   2. syncs the data of the files that grew since the last keep (fdatasync),
//   3. writes the record to a temporary file beside it and syncs that,
//   4. renames it over the record (the old record or the new one, never half of one),
//   5. syncs the record's folder, so that the rename itself is on disk.
// Files that have not grown since were synced by an earlier keep.
//
// Threads: Keep runs on the download worker or its keep thread, one call at a time (the
// caller serialises them); never on the window's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/string.h>

#include "download/DownloadItem.h"

namespace lf {

class StableStorage;

struct FileCount {
  wxString url;
  uint64_t size = 0;
  uint64_t downloaded = 0;
};
// The record's bytes for the given counts (the window makes them from its resume record);
// empty when they cannot be made.
using RecordWriter = std::function<std::string(const std::vector<FileCount>& counts)>;

class RecordKeeper {
 public:
  RecordKeeper(std::string path, RecordWriter writer, lf::StableStorage& storage);

  // The counts of `items` now.
  static std::vector<FileCount> CountsOf(const DownloadItems& items);

  // Steps 2 to 5 for `counts` read before the call; `dataFds` are the files that grew. False
  // (and a warning in the log) when any step fails; then the record on disk stays as it was.
  bool Keep(const std::vector<FileCount>& counts, const std::vector<int>& dataFds);

  lf::StableStorage& Storage() { return storage_; }

 private:
  std::string path_;
  RecordWriter writer_;
  lf::StableStorage& storage_;
  bool warned_ = false;
};

}  // namespace lf
