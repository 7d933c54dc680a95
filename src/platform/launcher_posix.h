// Starting other programs without waiting for them, Linux's side (platform/launcher.h holds
// what both systems offer).
//
// Every start is detached: the program runs in a new session as the child of an intermediate
// process that ends at once, so it is never waited for and never left as a zombie of ours.
// No shell takes part and no path is interpreted as text; argument lists go to exec as they
// are. The started program inherits standard input, output and error and no other descriptor,
// whatever a library of ours left open without close-on-exec. A start reports success once the
// new program's image has been loaded (the exec call succeeded), not whether the program then
// does its work.
//
// Threads: any thread. Only async-signal-safe calls run between fork and exec.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace lf {

// What identifies one state of a file: a write, a rename over it, a change of mode, owner or
// links all change one of these.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  struct timespec changed {};

  static FileIdentity Of(const struct stat& info);
  bool operator==(const FileIdentity& other) const;
  // The same file with the same contents: a new name or mode changes nothing here.
  bool SameContents(const FileIdentity& other) const;
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// Starts argv[0] (a path, or a bare name looked up on PATH) with `argv`, in `workDir` when it
// is not empty.
bool StartDetached(const std::vector<std::string>& argv, const std::string& workDir = {});

// The error of StartVerified when the file is no longer the one that was checked.
inline constexpr int kStartFileChanged = -1;

enum class StartFrom {
  kDescriptor,  // an ELF program: exactly the file behind the descriptor runs
  kPath,        // a "#!" script: the interpreter opens argv[0], which must be a path
};

// Starts a checked program with `argv` in `workDir` (when not empty). `verifiedFd` is a
// descriptor of the file that was checked and `checked` its identity then. In the started
// process, right before exec, the descriptor must still show the checked contents and, when
// starting from the path, argv[0] must name that very file, unchanged in every way since;
// otherwise nothing runs. Returns 0 once the
// program is started, kStartFileChanged, or the errno of the step that failed.
int StartVerified(int verifiedFd, const FileIdentity& checked, StartFrom from,
                  const std::vector<std::string>& argv, const std::string& workDir = {});

// True when the file behind `fd` lies on a file system mounted without execute permission.
bool OnNoexecMount(int fd);

}  // namespace lf
