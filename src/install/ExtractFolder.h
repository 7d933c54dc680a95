// The folder an archive is extracted into. Everything below it is reached one segment at a
// time without following a link, so that no link (one the archive made, or one that was there
// before) can lead a write outside it: an entry below a link is refused, and a file or link
// already at an entry's name is replaced, never written through. On Windows a link is a
// reparse point that stands for another name (a symbolic link or a junction), and the archive
// makes none.
//
// Paths and names are what the platform layer takes (UTF-8 on Windows). Failures leave errno
// set; the numbers that name one entry's trouble are the same on both systems.
//
// Threads: the extraction worker only.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace lf {

class ExtractFolder {
 public:
  explicit ExtractFolder(const std::string& path);
  ~ExtractFolder();
  ExtractFolder(const ExtractFolder&) = delete;
  ExtractFolder& operator=(const ExtractFolder&) = delete;

  bool IsOpen() const;

  // Makes the folder `segments` below the root the current one, creating its missing parents
  // (0777 before the umask on Linux); false with errno set. A segment that is a link or a file
  // gives ELOOP or ENOTDIR.
  bool Open(const std::vector<std::string>& segments);

  // Creates `name` in the current folder for writing, replacing a file or link of that name:
  // a descriptor that BlockWriter takes over, or -1 with errno set (EISDIR: a folder has the
  // name). On Linux the file gets `mode`, narrowed by the umask; Windows has no such bits.
  int OpenNewFile(const std::string& name, unsigned mode);
  // Removes the file `name` from the current folder, if it can.
  void RemoveFile(const std::string& name);

  // Makes the link `name` -> `target` in the folder `segments` (made with Open) when `target`
  // is relative and, resolved through the links now below the root, stays below it. Replaces a
  // file or link of that name. Empty on success, else why the link was not made (on Windows
  // always: links are not made there).
  std::string CreateLink(const std::vector<std::string>& segments, const std::string& name,
                         const std::string& target);

  // Narrows the mode of the existing folder `segments` to `mode`, keeping the owner's read,
  // write and search bits (later entries and archives still go in) and never adding a bit,
  // so the umask applied when it was made still holds. Nothing on Windows.
  void RestrictMode(const std::vector<std::string>& segments, unsigned mode);

  // The folder that holds the file at `path`, without a final separator unless it is a root.
  static std::string FolderOf(const std::string& path);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lf
