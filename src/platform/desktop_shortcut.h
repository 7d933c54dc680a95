// The user's desktop and download folders, and the shortcut on the desktop that starts the
// running program again. Linux writes a desktop entry (platform/desktop_shortcut_posix.h),
// Windows a shell link.
//
// Threads: any thread. Windows initialises COM on the calling thread for a shortcut when it is
// not yet.
#pragma once

#include <string>
#include <vector>

namespace lf {

// The user's desktop folder, UTF-8; empty when the system names none. Linux: XDG_DESKTOP_DIR,
// else ~/Desktop. Windows: the desktop's file system folder (CSIDL_DESKTOPDIRECTORY).
std::string DesktopDir();
// The user's download folder. Linux: XDG_DOWNLOAD_DIR, else ~/Downloads. Windows: the
// "Downloads" known folder.
std::string DownloadDir();

// How a shortcut's file name ends: ".desktop" on Linux, ".lnk" on Windows.
extern const char* const kShortcutExtension;

// The step of MakeDesktopShortcut that failed.
enum class ShortcutStep {
  kNone,
  kInstance,  // Linux: the running program's path; Windows: the shell link object
  kQuery,     // Windows: the link's IPersistFile
  kSave,      // the file itself (a name that is no plain file name fails here too)
};

struct ShortcutResult {
  ShortcutStep failed = ShortcutStep::kNone;
  long code = 0;          // of the failed step: an errno value on Linux, an HRESULT on Windows
  std::string path;       // where the shortcut was written
  std::string untrusted;  // Linux: why the desktop may not show it as a launcher (GIO's reason)
};

// Writes the shortcut `fileName` (UTF-8, a plain file name) in DesktopDir(); it starts the
// running program with `arguments`. Linux: a desktop entry named after the file name without
// kShortcutExtension, each argument quoted on its own, then marked trusted where the desktop
// keeps such a mark. Windows: a shell link holding only the program's path and the arguments,
// each followed by one blank (no working folder, description, icon or hot key).
ShortcutResult MakeDesktopShortcut(const std::string& fileName,
                                   const std::vector<std::string>& arguments);

}  // namespace lf
