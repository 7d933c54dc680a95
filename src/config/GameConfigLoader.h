// Loads the game configuration at start-up, in three phases run in this order on the
// user-interface thread: the document itself, the report interval answer, and the report
// environment. Each phase may be called on its own (tests do); Load runs all three.
//
// Failures throw std::runtime_error with the texts of GameConfigMessages.h. Nothing is logged
// here: the caller logs.
#pragma once

#include <string>

#include <wx/string.h>

#include "config/ConfigEntries.h"
#include "config/GameConfig.h"

class MultiLang;

class GameConfigLoader {
 public:
  // `target` is borrowed and must outlive the loader.
  GameConfigLoader(const wxString& location, GameConfig* target);

  void Load(const MultiLang& texts, const MachineIdentityProvider& machine);

  // Phase 1: fetch (a local file when the location names one, otherwise HTTP), parse and walk
  // the document. Skin texts are expanded with `texts`, whose default font and colour stand
  // in for unreadable window values. Control images are fetched over HTTP, side by side and
  // within the bounds of optional start-up fetches (startup_fetch). A download file
  // whose URL yields no allowed local name (ResumerInfo::FileNameOfUrl) fails the load.
  void LoadDocument(const MultiLang& texts);
  // Phase 2: the settings become true, 1, 20, "" and then, when a "getthrowinterval" seed
  // answers within the bounds of optional start-up fetches, whatever the answer says
  // (ReadIntervalAnswer).
  void LoadIntervalSettings();
  // Phase 3: language code, and the machine identifier with its text. An empty provider
  // leaves the identifier at 0.
  void FillReportEnvironment(const MachineIdentityProvider& machine);

 private:
  wxString location_;
  GameConfig* target_;
};

// Reads the JSON interval answer into `settings`: "Result", "ResultCode", "Description",
// "Milisecond", in that order, each stored as soon as it is read. Returns false, leaving
// `settings` alone, when `answer` is not JSON. Throws std::runtime_error when "ResultCode" or
// "Milisecond" is absent or not convertible to an integer, or "Description" is not
// convertible to a string; members read before stay stored.
bool ReadIntervalAnswer(const std::string& answer, ReportIntervalSettings& settings);

namespace lf {
// The report language for a wxLanguage value: "en" when the language is unknown, else the
// lower-cased part of its canonical name before "_", or the whole name when it has none.
wxString ReportLanguageCode(int systemLanguage);
}  // namespace lf

// Machine identifiers from this value up carry the disk's model and serial in their text.
inline constexpr int64_t kIdentifierTextThreshold = 180000000000000000LL;
