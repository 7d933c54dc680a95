// The calls that put bytes on stable storage: a file's data, a new file written and synced, a
// rename, and a folder's entries. Production uses the system's; a test records their order
// through its own StableStorage (a power cut cannot be simulated, the order can be checked).
#pragma once

#include <cstdint>
#include <string>

namespace lf {

class StableStorage {
 public:
  virtual ~StableStorage() = default;
  // The data of the open file `fd` (what a read of it returns) reaches the disk.
  virtual bool SyncData(int fd);
  // Creates `path` (private to its owner, replacing nothing: it must not exist), writes
  // `bytes` and syncs them before closing it.
  virtual bool WriteNew(const std::string& path, const std::string& bytes);
  // Moves `from` over `to` in one step.
  virtual bool Rename(const std::string& from, const std::string& to);
  // The entries of `folder` (a rename into it) reach the disk.
  virtual bool SyncFolder(const std::string& folder);
  // Asks the system to start writing `length` bytes of `fd` from `offset` to the disk, without
  // waiting: no promise, only less for a later SyncData to wait for.
  virtual void StartWriteback(int fd, uint64_t offset, uint64_t length);
};

// The system's calls.
StableStorage& SystemStableStorage();

// Replaces `path` with `bytes` so that after a crash at any moment the file is either the old
// one or the new one, whole: the bytes go to a temporary file beside it, synced, then renamed
// over it, then the folder is synced so that the rename itself survives. The temporary file is
// removed when a step fails.
bool ReplaceFileDurably(StableStorage& storage, const std::string& path, const std::string& bytes);

}  // namespace lf
