#include "config/GameConfig.h"

#include <wx/filename.h>

#include "config/XmlDocument.h"

using lf::IsAsciiSpace;

const ControlEntry* Window::FindCtrl(const wxString& controlId) const {
  for (const ControlEntry& entry : ctrls) {
    if (entry.id.IsSameAs(controlId, false)) return &entry;
  }
  return nullptr;
}

GameConfig::GameConfig()
    : uncompressWord_("uncompress"), executeWord_("execute"), window_(std::make_shared<Window>()) {}

std::vector<wxString> GameConfig::GetUncompressTargets(const wxString& folder) const {
  return TargetsOf(uncompressWord_, folder);
}

std::vector<wxString> GameConfig::GetExecuteTargets(const wxString& folder) const {
  return TargetsOf(executeWord_, folder);
}

std::vector<wxString> GameConfig::TargetsOf(const wxString& type, const wxString& folder) const {
  std::vector<wxString> paths;
  for (const ActionEntry& action : actions_) {
    if (!action.type.IsSameAs(type, false)) continue;
    // Targets are written for Windows, so both separators end a folder part; handing wxFileName
    // a name that still holds a folder would trip its assertion.
    wxString name = action.target.AfterLast('/').AfterLast('\\');
    paths.push_back(wxFileName(folder, name).GetFullPath());
  }
  return paths;
}

std::optional<wxString> GameConfig::FindSeedUrl(const wxString& type) const {
  if (type.empty()) return std::nullopt;
  for (const SeedEntry& seed : seeds_) {
    if (seed.type.IsSameAs(type, false)) return seed.url;
  }
  return std::nullopt;
}

namespace {

bool IsAsciiDigit(wxUniChar c) { return c >= '0' && c <= '9'; }

// Sign, digits with at most one point (at least one digit), an optional exponent; the
// whole text. No hexadecimal, infinity or NaN forms.
bool IsDecimalNumber(const wxString& text) {
  size_t i = 0;
  const size_t n = text.length();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && IsAsciiDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsAsciiDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < n && IsAsciiDigit(text[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  return i == n;
}

}  // namespace

bool lf::RequiresNewerVersion(const wxString& version) {
  if (version.empty() || version.IsSameAs("1.0", false)) return false;
  size_t start = 0;
  while (start < version.length() && IsAsciiSpace(version[start])) ++start;
  wxString number = version.Mid(start);
  if (!IsDecimalNumber(number)) return false;
  double value = 0;
  if (!number.ToCDouble(&value)) return false;
  return value > 1.0;
}
