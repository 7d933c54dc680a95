// The game configuration document in memory: download files, post-download actions, report
// addresses, the expected program version, the window skin, and what start-up learns from
// the report service and the machine.
//
// Filled once on the user-interface thread by GameConfigLoader during start-up; read-only
// afterwards. The application owns it; everyone else borrows a plain pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <wx/string.h>

#include "config/ConfigEntries.h"
#include "config/Window.h"

using ActionList = std::vector<ActionEntry>;
using SeedList = std::vector<SeedEntry>;

// Sent with the download-start report.
struct ReportEnvironment {
  int64_t machineId = 0;
  wxString language;
  wxString idText;
};

// The answer of the "getthrowinterval" seed; `interval` is in seconds.
struct ReportIntervalSettings {
  bool result = true;
  int32_t resultCode = 1;
  int32_t interval = 20;
  wxString description;
};

class GameConfig {
 public:
  GameConfig();

  const FileList& GetFiles() const { return files_; }
  const ActionList& GetActions() const { return actions_; }
  const SeedList& GetSeeds() const { return seeds_; }
  const PatchEntry& GetPatch() const { return patch_; }
  const Window& GetWindow() const { return *window_; }
  const ReportEnvironment& GetReportEnvironment() const { return environment_; }
  const ReportIntervalSettings& GetIntervalSettings() const { return interval_; }

  // Writable access for the loader (and for tests that build a configuration by hand).
  FileList& GetFiles() { return files_; }
  ActionList& GetActions() { return actions_; }
  SeedList& GetSeeds() { return seeds_; }
  PatchEntry& GetPatch() { return patch_; }
  Window& GetWindow() { return *window_; }
  ReportEnvironment& GetReportEnvironment() { return environment_; }
  ReportIntervalSettings& GetIntervalSettings() { return interval_; }

  // Full paths, in document order, of the targets of the "uncompress" (or "execute") actions
  // inside `folder`; only the file-name part of a target is used.
  std::vector<wxString> GetUncompressTargets(const wxString& folder) const;
  std::vector<wxString> GetExecuteTargets(const wxString& folder) const;

  // The url of the first seed of `type` (ignoring case); none for an empty type.
  std::optional<wxString> FindSeedUrl(const wxString& type) const;

  // The first control entry with `id` (ignoring case); null when there is none.
  const ControlEntry* FindCtrl(const wxString& id) const { return window_->FindCtrl(id); }

 private:
  std::vector<wxString> TargetsOf(const wxString& type, const wxString& folder) const;

  const wxString uncompressWord_;
  const wxString executeWord_;
  std::shared_ptr<Window> window_;
  FileList files_;
  ActionList actions_;
  SeedList seeds_;
  PatchEntry patch_;
  ReportEnvironment environment_;
  ReportIntervalSettings interval_;
};

namespace lf {
// The version gate of start-up: true when `version` (the patch version) is a decimal number
// above 1.0. Empty text, "1.0", and anything that is not wholly a number (leading blanks
// allowed, nothing after it) pass.
bool RequiresNewerVersion(const wxString& version);
}  // namespace lf
