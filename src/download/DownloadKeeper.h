// What the download worker does besides fetching: it keeps the resume record on disk while the
// download runs (RecordKeeper), and it hashes each file whose SHA-256 the configuration names
// while its bytes arrive, so that a complete file is verified before anything uses it.
//
// Both run on two threads of the worker, beside the transfer: one reads back what the worker
// has written (from the page cache) and hashes it; the other, at each file's end and every few
// seconds while bytes arrive, syncs the files that grew and writes the record. The worker waits
// only for a file's digest. A resumed file is hashed from its first byte.
//
// Threads: every call is made by the download worker; the window never reaches the keeper.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/string.h>

#include "download/DownloadItem.h"
#include "download/RecordKeeper.h"

namespace lf {

class DownloadKeeper {
 public:
  static constexpr std::chrono::milliseconds kKeepInterval{2000};

  // URL (compared without regard to case) -> the SHA-256 its bytes must have.
  using Digests = std::map<wxString, std::string>;

  // `record` null: no record is kept, files are only verified.
  DownloadKeeper(std::unique_ptr<RecordKeeper> record, const Digests& digests,
                 std::chrono::milliseconds interval = kKeepInterval);
  ~DownloadKeeper();
  DownloadKeeper(const DownloadKeeper&) = delete;
  DownloadKeeper& operator=(const DownloadKeeper&) = delete;

  // The digest the file at `url` must have, in lowercase; empty when none is known.
  std::string ExpectedDigest(const wxString& url) const;

  // Before the first file: syncs every file that already holds counted bytes, writes the
  // record (each count capped at what its file holds), and starts the keeper threads.
  void Start(const DownloadItems& items);
  // `item` is the file that grows from now on; its bytes (from the first one, the file's
  // length equals its count) are hashed as they arrive when `hash` is set.
  void Begin(DownloadItem& item, bool hash);
  // Waits until every counted byte of the current file has been hashed and returns its digest
  // (64 lowercase hexadecimal digits); empty when the file is not hashed.
  std::string Digest();
  // Syncs the files that grew since the last keep and writes the record with the counts of
  // now, on the calling thread.
  void KeepNow();
  // The current file is complete: the keep thread syncs it and writes the record as soon as
  // it can (files that end faster than the disk syncs share one record), while the worker goes
  // on with the next file.
  void FileDone();
  // Stops the keeper threads (after one last keep when `keep`; without, a keep still pending is
  // dropped: the download is complete and its record about to be removed).
  void End(bool keep);

 private:
  struct Tracked;

  void RunHash();
  void RunKeep();
  void HashAvailable(Tracked& file);
  void KeepIfDue();
  void KeepLocked();  // keepMutex_ held

  std::unique_ptr<RecordKeeper> record_;
  Digests digests_;  // keys and values in lowercase
  std::chrono::milliseconds interval_;
  const DownloadItems* items_ = nullptr;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<Tracked> current_;  // guarded by mutex_
  // Ended since the last keep, not yet synced (guarded by mutex_).
  std::vector<std::shared_ptr<Tracked>> finished_;
  bool keepWanted_ = false;  // guarded by mutex_
  bool quit_ = false;        // guarded by mutex_
  std::thread hashThread_;
  std::thread keepThread_;
  std::vector<char> readBuffer_;  // hash thread only

  std::mutex keepMutex_;  // one keep at a time; guards the two below
  std::chrono::steady_clock::time_point lastKeep_;
  uint64_t keptTotal_ = 0;
};

}  // namespace lf
