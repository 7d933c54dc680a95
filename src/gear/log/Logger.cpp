#include "gear/log/Logger.h"

#include <atomic>
#include <cstdio>
#include <string>

#include <wx/datetime.h>
#include <wx/ffile.h>
#include <wx/log.h>

#include "gear/log/LogLine.h"
#include "gear/text/NarrowText.h"
#include "platform/file_access.h"

using lf::OpenStream;

namespace {

// Set while some Logger has its file as the log target. The static calls read it on any
// thread; only Open() and the destructor (user-interface thread) change it.
std::atomic<bool> g_fileOpen{false};

void WriteNarrow(FILE* fp, const wxString& text) {
  const std::string bytes = lf::narrow_text::ForLog(lf::log_line::WithLineEnd(text));
  std::fwrite(bytes.data(), 1, bytes.size(), fp);
  std::fflush(fp);
}

// wx's stderr target writes nothing at all for a line its conversion cannot take; this one
// falls back to the "_" form instead. Called by wxLog on the user-interface thread only.
class FileLogTarget : public wxLogStderr {
 public:
  explicit FileLogTarget(FILE* fp) : wxLogStderr(fp, wxConvLibc) {}

 protected:
  void DoLogText(const wxString& msg) override { WriteNarrow(m_fp, msg); }
};

}  // namespace

Logger::Logger() : file_(std::make_shared<wxFFile>()) {}

Logger::~Logger() {
  if (!file_->IsOpened()) return;
  g_fileOpen = false;
  // Lines that workers queued while the file was open still belong in it. wx may already have
  // deleted our target at its own clean-up; the pointer is then only compared, never used.
  if (wxLog::GetActiveTarget() == fileTarget_) wxLog::FlushActive();
  delete wxLog::SetActiveTarget(new wxLogStderr);
  fileTarget_ = nullptr;
  file_.reset();
}

bool Logger::Open(const wxString& path) {
  if (file_->IsOpened() || g_fileOpen) return false;
  {
    wxLogNull quiet;  // a failure is reported by the result alone
    // Not inherited: no program the downloader starts holds the log.
    std::FILE* stream = OpenStream(lf::narrow_text::ForPath(path), "a+");
    if (!stream) return false;
    file_->Attach(stream, path);
  }
  fileTarget_ = new FileLogTarget(file_->fp());
  delete wxLog::SetActiveTarget(fileTarget_);
  wxLog::DisableTimestamp();
  wxLog::EnableLogging(true);
  g_fileOpen = true;
  return true;
}

void Logger::ErrorLog(const wxString& message) { Log(lf::log_line::kErrorTag, message); }

void Logger::CaughtLog(const char* what) noexcept {
  try {
    ErrorLog(wxString::FromUTF8(what) + lf::log_line::CaughtText());
  } catch (...) {
    // Nothing is left to tell it to: the log itself failed (out of memory).
  }
}
void Logger::WarnLog(const wxString& message) { Log(lf::log_line::kWarnTag, message); }
void Logger::DebugLog(const wxString& message) { Log(lf::log_line::kDebugTag, message); }

void Logger::Log(const char* tag, const wxString& message) {
  if (!wxLog::IsLevelEnabled(wxLOG_Message, wxLOG_COMPONENT)) return;
  const wxString line = lf::log_line::Format(wxDateTime::Now(), tag, message);
  if (g_fileOpen)
    wxLogMessage("%s", line);
  else
    WriteNarrow(stderr, line);
}
