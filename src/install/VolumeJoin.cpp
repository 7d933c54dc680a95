/*
 * Joins numbered volumes into one file and lists them. Collect probes for numbered siblings of a
 * ".001" name, and Join appends each later volume onto the first. Join opens every volume before
 * it writes anything, so a failure to open changes nothing. Each append starts at the first
 * volume's current size. If the append fails or the checkpoint throws, the first volume is cut
 * back to that size. Volume owns one descriptor and closes it on Reset or destruction.
 */
#include "install/VolumeJoin.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "install/UncompressMessages.h"
#include "install/VolumeJoinFiles.h"

namespace lf::volume_join {

namespace {

std::string Reason(const std::string& prefix, const std::string& path, int err) {
  return prefix + path + " (" + std::strerror(err) + ")";
}

// An open volume, closed with the object.
class Volume {
 public:
  explicit Volume(int fd) : fd_(fd) {}
  ~Volume() { Reset(); }
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;
  // The moved-from Volume is left at -1, so that when the vector grows it does not close a
  // descriptor that is still in use.
  Volume(Volume&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  int Get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) files::Close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

std::vector<std::string> Collect(const std::string& archive) {
  const size_t dot = archive.rfind('.');
  const size_t slash = archive.find_last_of(files::kSeparators);
  // A dot before the last separator belongs to a folder name, so "a.b/x" counts as a single
  // archive.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      archive.compare(dot, std::string::npos, ".001") != 0) {
    return {archive};
  }
  std::vector<std::string> volumes{archive};
  const std::string base = archive.substr(0, dot);
  // For "x.zip.001" the base is "x.zip", and probing starts at "x.zip.002". The first missing
  // number ends the list, so any volume after a gap is ignored.
  for (int n = 2;; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%03d", n);
    const std::string volume = base + suffix;
    if (!files::Exists(volume)) break;
    volumes.push_back(volume);
  }
  return volumes;
}

Result Join(const std::vector<std::string>& volumes, const std::function<void()>& checkpoint,
            std::string* error) {
  if (volumes.size() < 2) return Result::kNothingToJoin;

  Volume first(files::OpenFirst(volumes[0]));
  if (first.Get() < 0) {
    *error = Reason(uncompress_messages::kJoinOpen, volumes[0], errno);
    return Result::kFailed;
  }
  std::vector<Volume> later;
  for (size_t i = 1; i < volumes.size(); ++i) {
    Volume in(files::OpenLater(volumes[i]));
    if (in.Get() < 0) {
      *error = Reason(uncompress_messages::kJoinOpen, volumes[i], errno);
      return Result::kFailed;
    }
    later.push_back(std::move(in));
  }

  for (size_t i = 0; i < later.size(); ++i) {
    checkpoint();
    // The first volume grows with each volume appended to it. Its size at this point is both where
    // this volume is written and where a failure cuts it back to.
    const int64_t end = files::SizeOf(first.Get());
    if (end < 0) {
      *error = Reason(uncompress_messages::kJoinCopy, volumes[i + 1], errno);
      return Result::kFailed;
    }
    int err = 0;
    bool copied = false;
    try {
      copied = files::CopyAll(later[i].Get(), first.Get(), end, checkpoint, &err);
    } catch (...) {
      files::CutBack(first.Get(), end);
      throw;
    }
    if (!copied) {
      files::CutBack(first.Get(), end);
      *error = Reason(uncompress_messages::kJoinCopy, volumes[i + 1], err);
      return Result::kFailed;
    }
    later[i].Reset();
    // A volume is deleted only after its bytes are in the first. A failed join therefore keeps the
    // volumes it has not yet appended.
    files::Remove(volumes[i + 1]);
  }
  return Result::kJoined;
}

void Remove(const std::string& path) { files::Remove(path); }

}  // namespace lf::volume_join
