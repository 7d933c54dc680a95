// The folder an archive is extracted into. Everything below it is reached one segment at a
// time without following a symbolic link, so that no link (one the archive made, or one that
// was there before) can lead a write outside it: an entry below a link is refused, and a file
// or link already at an entry's name is replaced, never written through.
//
// Threads: the extraction worker only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace lf {

class ExtractFolder {
 public:
  explicit ExtractFolder(const std::string& path);

  bool IsOpen() const { return root_.Get() >= 0; }

  // A descriptor (owned here, valid until the next call) of the folder `segments` below the
  // root, made with its missing parents (0777 before the umask); -1 with errno set. A segment
  // that is a link or a file gives ELOOP or ENOTDIR.
  int Open(const std::vector<std::string>& segments);

  // Creates `name` in `folder` (from Open) for writing with `mode`, which the kernel narrows
  // by the umask, replacing a file or link of that name; -1 with errno set.
  static int CreateFile(int folder, const std::string& name, mode_t mode);

  // Makes the link `name` -> `target` in the folder `segments` (made with Open) when `target`
  // is relative and, resolved through the links now below the root, stays below it. Replaces a
  // file or link of that name. Empty on success, else why the link was not made.
  std::string CreateLink(const std::vector<std::string>& segments, const std::string& name,
                         const std::string& target);

  // Narrows the mode of the existing folder `segments` to `mode`, keeping the owner's read,
  // write and search bits (later entries and archives still go in) and never adding a bit,
  // so the umask applied when it was made still holds.
  void RestrictMode(const std::vector<std::string>& segments, mode_t mode);

 private:
  // An owned descriptor of an existing folder, links not followed; -1 when there is none.
  lf::UniqueFd OpenExisting(const std::vector<std::string>& segments) const;
  bool StaysInside(std::vector<std::string> resolved, const std::string& target) const;

  lf::UniqueFd root_;
  lf::UniqueFd last_;
  std::string lastKey_;
};

}  // namespace lf
