// Starting other programs and handing files to the desktop, without waiting for them.
//
// Every start is detached: the program runs in a new session as the child of an intermediate
// process that ends at once, so it is never waited for and never left as a zombie of ours.
// No shell takes part and no path is interpreted as text; argument lists go to exec as they
// are. A start reports success once the new program's image has been loaded (the exec call
// succeeded), not whether the program then does its work.
//
// Threads: any thread. Only async-signal-safe calls run between fork and exec.
#pragma once

#include <string>
#include <vector>

// Starts argv[0] (a path, or a bare name looked up on PATH) with `argv`, in `workDir` when it
// is not empty.
bool StartDetached(const std::vector<std::string>& argv, const std::string& workDir = {});

// Starts the program held by the open descriptor `programFd` (an ELF binary, or a "#!" script
// when `isScript`) with `argv`, in `workDir` when it is not empty. What runs is exactly the
// file behind the descriptor, whatever happens to any path meanwhile. A script's interpreter
// reads it through "/dev/fd/N", so the descriptor stays open in the started program.
bool StartDetachedFromFd(int programFd, bool isScript, const std::vector<std::string>& argv,
                         const std::string& workDir = {});

// Opens `path` (a file or a folder) with the desktop's default application: `xdg-open path`.
// A relative path is made absolute first, so it can never be read as an option or a URL.
bool OpenWithDefaultApp(const std::string& path);
