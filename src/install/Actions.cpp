#include "install/Actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "build_settings.h"
#include "config/GameConfig.h"
#include "config/ResumerInfo.h"
#include "gear/log/Logger.h"
#include "gear/text/NarrowText.h"
#include "install/ActionMessages.h"
#include "platform/desktop_shortcut.h"
#include "platform/launcher.h"
#include "platform/signature_check.h"

using lf::DesktopDir;
using lf::ExecuteSeams;
using lf::kStartFileChanged;
using lf::OnNoexecMount;
using lf::OpenWithDefaultApp;
using lf::SignatureVerdict;
using lf::SignatureVerdictText;
using lf::StartFrom;
using lf::StartVerified;
using lf::TrustDesktopLauncher;
using lf::VerifiedFile;
using lf::VerifyFile;
using lf::WriteDesktopLauncher;

namespace {

// The platform services take and give UTF-8 (a desktop entry is UTF-8 by definition).
using lf::narrow_text::FromUtf8;
using lf::narrow_text::Utf8;

bool OpenPath(const wxString& path) { return OpenWithDefaultApp(Utf8(path)); }

void LogNotStarted(const char* why, const wxString& target, const std::string& detail = {}) {
  wxString line = why + target;
  if (!detail.empty()) line += " (" + FromUtf8(detail) + ")";
  Logger::ErrorLog(line);
}

// Starts one target in place, as a person double-clicking it would, once its signature held:
// a program in its own folder, a document with the desktop's application.
bool StartTarget(const wxString& target, const ExecuteSeams& seams) {
  const std::string path = Utf8(target);
  VerifiedFile file;
  const SignatureVerdict verdict = VerifyFile(path, seams.publisherKeyPem, &file);
  if (verdict != SignatureVerdict::kValid) {
    LogNotStarted(action_messages::kNotVerified, target, SignatureVerdictText(verdict));
    return false;
  }
  if (!file.IsProgram()) {
    // The application opens the document by its path later; what can be checked is that the
    // path names the checked file now.
    if (!file.PathStillNamesIt()) {
      LogNotStarted(action_messages::kChanged, target);
      return false;
    }
    return seams.openDocument && seams.openDocument(target);
  }
  if (OnNoexecMount(file.Fd())) {
    LogNotStarted(action_messages::kNoExec, target);
    return false;
  }
  int error = file.MakeExecutable();
  if (error == 0) {
    const std::string folder = Utf8(wxFileName(target).GetPath());
    error = StartVerified(file.Fd(), file.Checked(),
                          file.IsElf() ? StartFrom::kDescriptor : StartFrom::kPath, {path}, folder);
  }
  if (error == kStartFileChanged) {
    LogNotStarted(action_messages::kChanged, target);
  } else if (error != 0) {
    LogNotStarted(action_messages::kNotStarted, target, std::strerror(error));
  }
  return error == 0;
}

// The shortcut's file name from the "resumer_name" text, or empty when that names no file.
wxString ShortcutFileName(const GameConfig& config) {
  const ControlEntry* entry = config.FindCtrl(action_messages::kResumerNameId);
  if (entry == nullptr) return {};
  const wxString& name = entry->text;
  if (name.empty() || name.find('/') != wxString::npos || name.find('\\') != wxString::npos) {
    return {};
  }
  return name + action_messages::kShortcutExtension;
}

}  // namespace

ExecuteSeams lf::DefaultExecuteSeams() {
  ExecuteSeams seams;
  seams.openFolder = OpenPath;
  seams.openDocument = OpenPath;
  seams.publisherKeyPem = GetBuildSettings().publisherKeyPem;
  return seams;
}

int RunExecuteActions(const GameConfig& config, const wxString& downloadFolder,
                      const ExecuteSeams& seams) {
  const std::vector<wxString> targets = config.GetExecuteTargets(downloadFolder);
  if (targets.empty()) {
    if (seams.openFolder) seams.openFolder(downloadFolder);
    return 0;
  }
  int started = 0;
  for (const wxString& target : targets) {
    if (StartTarget(target, seams)) ++started;
  }
  return started;
}

std::vector<wxString> lf::BeginActionsAfterDownload(const GameConfig& config,
                                                    const wxString& downloadFolder,
                                                    const ExecuteSeams& seams) {
  std::vector<wxString> archives = config.GetUncompressTargets(downloadFolder);
  if (archives.empty()) RunExecuteActions(config, downloadFolder, seams);
  return archives;
}

bool MakeShortcut(const wxString& fileName, const std::vector<wxString>& arguments) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    Logger::ErrorLog(wxString::Format("%s%ld", action_messages::kShortcutInstance,
                                      static_cast<long>(ec.value())));
    return false;
  }
  const std::string name = Utf8(fileName);
  const std::string desktop = DesktopDir();
  int error = 0;
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    error = EINVAL;
  } else if (desktop.empty()) {
    error = ENOENT;
  } else {
    std::string shown = name;
    const std::string extension = action_messages::kShortcutExtension;
    if (shown.size() > extension.size() &&
        shown.compare(shown.size() - extension.size(), extension.size(), extension) == 0) {
      shown.resize(shown.size() - extension.size());
    }
    std::vector<std::string> args;
    for (const wxString& argument : arguments) args.push_back(Utf8(argument));
    error = WriteDesktopLauncher(desktop + "/" + name, shown, exe.string(), args);
  }
  if (error != 0) {
    Logger::ErrorLog(
        wxString::Format("%s%ld", action_messages::kShortcutSave, static_cast<long>(error)));
    return false;
  }
  const std::string path = desktop + "/" + name;
  if (const std::string why = TrustDesktopLauncher(path); !why.empty()) {
    Logger::WarnLog(action_messages::kShortcutUntrusted + FromUtf8(path) + " (" + FromUtf8(why) +
                    ")");
  }
  return true;
}

void RecordResume(const DownloadItems& items, ResumerInfo& record, const wxString& path,
                  const GameConfig& config, const std::vector<wxString>& arguments) {
  for (const auto& item : items) {
    if (!item) continue;
    if (ResumeEntry* entry = record.FindByUrl(item->GetUrl())) {
      entry->SetFileSize(item->GetSize());
      entry->SetDownloadedSize(item->GetDownloaded());
    }
  }
  if (!record.Save(path)) Logger::WarnLog(action_messages::kRecordResume);

  const wxString fileName = ShortcutFileName(config);
  if (fileName.empty()) {
    Logger::WarnLog(action_messages::kShortcutNoName);
    return;
  }
  MakeShortcut(fileName, arguments);
}

void DeleteResumeRecord(const wxString& path) {
  if (wxFileName::FileExists(path)) wxRemoveFile(path);
}

void DeleteDownloadedFiles(const ResumerInfo& record, const wxString& downloadFolder) {
  for (const ResumeEntry& entry : record.GetEntries()) {
    const wxString local = ResumerInfo::LocalPathOf(downloadFolder, entry.GetUrl());
    if (local.empty()) continue;
    const std::string path = Utf8(local);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      Logger::WarnLog(action_messages::kCleanupDelete + ResumerInfo::FileNameOfUrl(entry.GetUrl()));
    }
  }
}
