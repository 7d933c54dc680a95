// The program's diagnostic log: one file per day of start-up in the working folder.
//
// Once Open() succeeds, the file is the process-wide wxLog target: the three static calls and
// wx's own log messages go there, one line each, flushed as written. Before that (and after
// destruction) the static calls write their lines to standard error instead, so that nothing
// is ever shown to the user.
//
// Threads: the three static calls may be made from any thread. A line logged on the
// user-interface thread is written and flushed at once; a line logged on another thread is
// queued and written by the user-interface thread when it is next idle (it carries the time of
// the call). Open() and destruction run on the user-interface thread, while no worker logs.
#pragma once

#include <memory>

#include <wx/string.h>

class wxFFile;
class wxLog;

class Logger {
 public:
  Logger();
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Opens (appends to) the file at `path` and makes it the process-wide log target.
  // False when this or another Logger is already open, or when the file cannot be opened;
  // then nothing changes.
  bool Open(const wxString& path);

  static void ErrorLog(const wxString& message);
  static void WarnLog(const wxString& message);
  static void DebugLog(const wxString& message);
  // Only inside a catch block: an error line of `what` followed by the exception being handled
  // (lf::log_line::CaughtText). Throws nothing, so a catch-all stays one.
  static void CaughtLog(const char* what) noexcept;

 private:
  static void Log(const char* tag, const wxString& message);

  std::shared_ptr<wxFFile> file_;
  wxLog* fileTarget_ = nullptr;  // owned by wxLog while active
};
