/*
 * Holds the shared StableStorage pieces: one process-wide system instance and the replace
 * sequence, which names its temporary file from a per-thread random generator.
 */
#include "platform/stable_storage.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/file_access.h"

namespace lf {

namespace {

std::string FolderOf(const std::string& path) {
  const std::string folder = PathOf(path).parent_path().u8string();
  return folder.empty() ? "." : folder;
}

// The suffix holds 48 random bits as twelve hex digits, so "a.cfg" becomes, for example,
// "a.cfg.00c0ffee1234.tmp"; each thread seeds its own generator, so no lock is needed.
std::string TempNameBeside(const std::string& path) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                static_cast<unsigned long long>(random() & 0xffffffffffffULL));
  return path + suffix;
}

}  // namespace

StableStorage& SystemStableStorage() {
  static StableStorage storage;
  return storage;
}

bool ReplaceFileDurably(StableStorage& storage, const std::string& path, const std::string& bytes) {
  const std::string temp = TempNameBeside(path);
  if (!storage.WriteNew(temp, bytes) || !storage.Rename(temp, path)) {
    std::error_code ignored;
    std::filesystem::remove(PathOf(temp), ignored);
    return false;
  }
  return storage.SyncFolder(FolderOf(path));
}

}  // namespace lf
