// Where this copy of the program keeps its files: the instance key derived from the game
// configuration location, that location, and the working folder (log files, resume record).
#pragma once

#include <string>

#include <wx/string.h>

class BaseInfo {
 public:
  // 40 lower-case hex digits: SHA-1 of the location in the narrow encoding. Throws
  // std::runtime_error when the system's hashing fails.
  static wxString ComputeInstanceKey(const wxString& configUrl);

  // {user data}/QUORVA/{executable base name}/{key}/, created with its parents (a failure is
  // ignored: the log then simply does not open). Stores the key.
  wxString MakeWorkDir(const wxString& instanceKey);

  void Set(const wxString& instanceKey, const wxString& configUrl, const wxString& workDir);
  const wxString& GetInstanceKey() const { return instanceKey_; }
  const wxString& GetConfigUrl() const { return configUrl_; }
  const wxString& GetWorkDir() const { return workDir_; }

 private:
  wxString instanceKey_;
  wxString configUrl_;
  wxString workDir_;
};
