/*
 * Carries out the steps around the end of a download on top of the platform layer: starting
 * targets after their check, saving the resume record and desktop shortcut, and deleting
 * leftovers. Text goes to the platform services as UTF-8 and comes back through FromUtf8.
 * BeginActionsAfterDownload either hands back archives or runs RunExecuteActions at once, and each
 * execute target goes through StartTarget, which maps the launcher's outcome to at most one log
 * line.
 */
#include "install/Actions.h"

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
#include "platform/file_access.h"
#include "platform/launcher.h"

using lf::CheckAndStart;
using lf::ExecuteSeams;
using lf::kShortcutExtension;
using lf::MakeDesktopShortcut;
using lf::OpenWithDefaultApp;
using lf::PathOf;
using lf::ShortcutResult;
using lf::ShortcutStep;
using lf::StartOutcome;
using lf::StartReport;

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

// Starts one target in place, as a person double-clicking it would, once its signature held.
bool StartTarget(const wxString& target, const ExecuteSeams& seams) {
  // CheckAndStart's callback ignores its argument and opens the wide target; when openDocument is
  // unset, the callback returns false.
  const StartReport report = CheckAndStart(
      Utf8(target), seams.publisherKeyPem,
      [&](const std::string&) { return seams.openDocument && seams.openDocument(target); });
  switch (report.outcome) {
    case StartOutcome::kStarted:
      return true;
    case StartOutcome::kNotVerified:
      LogNotStarted(action_messages::kNotVerified, target, report.reason);
      break;
    case StartOutcome::kChanged:
      LogNotStarted(action_messages::kChanged, target);
      break;
    case StartOutcome::kNoExec:
      LogNotStarted(action_messages::kNoExec, target);
      break;
    case StartOutcome::kFailed:
      LogNotStarted(action_messages::kNotStarted, target, report.reason);
      break;
    // kNotOpened writes no line; like every outcome but kStarted, it returns false.
    case StartOutcome::kNotOpened:
      break;
  }
  return false;
}

// The shortcut's file name from the "resumer_name" text, or empty when that names no file.
wxString ShortcutFileName(const GameConfig& config) {
  const ControlEntry* entry = config.FindCtrl(action_messages::kResumerNameId);
  if (entry == nullptr) return {};
  const wxString& name = entry->text;
  // Either separator is refused on every platform, so "a/b" gives an empty name.
  if (name.empty() || name.find('/') != wxString::npos || name.find('\\') != wxString::npos) {
    return {};
  }
  return name + kShortcutExtension;
}

}  // namespace

// Folders and documents both go to the default application through OpenPath, and the key comes
// from the build settings.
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
  // Without execute targets the folder is shown instead; an unset openFolder is skipped, and 0 is
  // returned either way.
  if (targets.empty()) {
    if (seams.openFolder) seams.openFolder(downloadFolder);
    return 0;
  }
  int started = 0;
  for (const wxString& target : targets) {
    // A target that fails does not stop the loop; the later targets are still tried.
    if (StartTarget(target, seams)) ++started;
  }
  return started;
}

std::vector<wxString> lf::BeginActionsAfterDownload(const GameConfig& config,
                                                    const wxString& downloadFolder,
                                                    const ExecuteSeams& seams) {
  std::vector<wxString> archives = config.GetUncompressTargets(downloadFolder);
  // Execute targets run here only when nothing needs extracting; their started count is discarded.
  if (archives.empty()) RunExecuteActions(config, downloadFolder, seams);
  return archives;
}

bool MakeShortcut(const wxString& fileName, const std::vector<wxString>& arguments) {
  std::vector<std::string> args;
  for (const wxString& argument : arguments) args.push_back(Utf8(argument));
  const ShortcutResult made = MakeDesktopShortcut(Utf8(fileName), args);
  const char* line = nullptr;
  // kNone leaves `line` null, which leads to the success path below; each failed step picks its
  // own message.
  switch (made.failed) {
    case ShortcutStep::kNone:
      break;
    case ShortcutStep::kInstance:
      line = action_messages::kShortcutInstance;
      break;
    case ShortcutStep::kQuery:
      line = action_messages::kShortcutQuery;
      break;
    case ShortcutStep::kSave:
      line = action_messages::kShortcutSave;
      break;
  }
  if (line != nullptr) {
    // The step's code follows the message as a signed long, e.g. "Fail to make shortcut : -2".
    Logger::ErrorLog(wxString::Format("%s%ld", line, made.code));
    return false;
  }
  // A shortcut that was written but not marked trusted still counts as made and gives only a
  // warning.
  if (!made.untrusted.empty()) {
    Logger::WarnLog(action_messages::kShortcutUntrusted + FromUtf8(made.path) + " (" +
                    FromUtf8(made.untrusted) + ")");
  }
  return true;
}

void RecordResume(const DownloadItems& items, ResumerInfo& record, const wxString& path,
                  const GameConfig& config, const std::vector<wxString>& arguments) {
  for (const auto& item : items) {
    // Null items are skipped, and an item whose URL has no entry leaves the record unchanged.
    if (!item) continue;
    if (ResumeEntry* entry = record.FindByUrl(item->GetUrl())) {
      entry->SetFileSize(item->GetSize());
      entry->SetDownloadedSize(item->GetDownloaded());
    }
  }
  // A failed save only warns, and the shortcut is still attempted.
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
  namespace fs = std::filesystem;
  for (const ResumeEntry& entry : record.GetEntries()) {
    const wxString local = ResumerInfo::LocalPathOf(downloadFolder, entry.GetUrl());
    if (local.empty()) continue;
    const fs::path path = PathOf(Utf8(local));
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // symlink_status does not follow links, so a link itself is removed rather than its target;
    // errors, missing paths and directories are skipped without a line.
    if (ec || !fs::exists(status) || fs::is_directory(status)) continue;
    // A file already gone is no failure: remove reports only other errors.
    if (!fs::remove(path, ec) && ec) {
      Logger::WarnLog(action_messages::kCleanupDelete + ResumerInfo::FileNameOfUrl(entry.GetUrl()));
    }
  }
}
