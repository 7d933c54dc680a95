// What happens around the end of a download: starting the configured targets (or showing the
// download folder), keeping an interrupted download with a desktop shortcut that starts the
// program again, and removing what an abandoned download left behind.
//
// Threads: the user-interface thread, after the workers have finished or been stopped.
// Ownership: everything is borrowed for the duration of a call.
//
// Order after a complete download: every archive of the "uncompress" actions is extracted
// before any "execute" target starts, whatever their order in the configuration; within each
// type the configuration's order holds. BeginActionsAfterDownload is the first step; when it
// hands back archives, the caller runs the extraction worker and calls RunExecuteActions when
// the worker has completed.
//
// A target starts only when its signature holds (platform/launcher.h), and only as the bytes
// that were checked, where it lies, as a person double-clicking it would: in its own folder,
// with no arguments. Linux checks "{target}.sig" beside it with the publisher's key; a program
// (ELF, or a "#!" script) runs detached with its own path as argv[0] (an ELF program from the
// checked descriptor, a script from its path once that still names the checked, unchanged
// file) after its owner gets execute permission, and any other file (a document, a page) is
// opened in place with the desktop's default application. Windows checks the code signature
// inside the file and hands the file, held open against any change, to the shell. A target
// that changed after its check, or lies on a file system mounted noexec, is not started, and
// the log says why.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/string.h>

#include "download/DownloadItem.h"

class GameConfig;
class ResumerInfo;

namespace lf {

// The parts of starting targets that tests replace.
struct ExecuteSeams {
  // Shows a folder (the download folder when there are no execute targets); the desktop's
  // default application by default (xdg-open, or the Windows shell).
  std::function<bool(const wxString& folder)> openFolder;
  // Linux: opens a verified document with the desktop's default application; xdg-open by
  // default. Windows' shell opens documents itself.
  std::function<bool(const wxString& path)> openDocument;
  // Linux: the PEM public key that signatures must match; the build's publisher key by default.
  std::string publisherKeyPem;
};

// The seams of the real program.
ExecuteSeams DefaultExecuteSeams();

}  // namespace lf

// Starts the execute targets of the configuration inside `downloadFolder`, in order, without
// waiting for any; a target that fails the signature check is not started and gives one error
// line with its full path. With no execute targets the folder is opened instead. Asking the
// window to close is the caller's part. Returns how many targets were started.
int RunExecuteActions(const GameConfig& config, const wxString& downloadFolder,
                      const lf::ExecuteSeams& seams = lf::DefaultExecuteSeams());

namespace lf {

// The first step after a complete download: the archives to extract, in order. When there are
// none, RunExecuteActions has already run and the result is empty.
std::vector<wxString> BeginActionsAfterDownload(const GameConfig& config,
                                                const wxString& downloadFolder,
                                                const ExecuteSeams& seams = DefaultExecuteSeams());

}  // namespace lf

// Writes the shortcut `fileName` ("{name}.desktop" on Linux, "{name}.lnk" on Windows) in the
// user's desktop folder; it starts the running program with `arguments`
// (platform/desktop_shortcut.h). The arguments are kept as a list, because on Linux each one
// is quoted on its own. False on failure, with an error line naming the failed step.
bool MakeShortcut(const wxString& fileName, const std::vector<wxString>& arguments);

// Copies the byte counts of `items` into `record` (entries found by URL, ignoring case), saves
// it to `path` ("Fail to record resume information" when that fails), then makes the shortcut
// named after the configuration's "resumer_name" text with `arguments` (the program's
// command-line arguments after its name). A "resumer_name" text that is missing, empty or holds
// a path separator ("/" or "\\") names no file: the shortcut is skipped with a warning line.
void RecordResume(const DownloadItems& items, ResumerInfo& record, const wxString& path,
                  const GameConfig& config, const std::vector<wxString>& arguments);

// Removes the resume record file at `path` when there is one; nothing is reported.
void DeleteResumeRecord(const wxString& path);

// Removes the downloaded file of every entry of `record` from `downloadFolder` (only those
// files: extracted files and anything else stay). A file that exists but cannot be removed
// gives "Cleanup : Fail to delete file " with its name; the next one is tried.
void DeleteDownloadedFiles(const ResumerInfo& record, const wxString& downloadFolder);
