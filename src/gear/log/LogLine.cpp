#include "gear/log/LogLine.h"

#include <wx/strconv.h>

namespace log_line {

wxString Format(const wxDateTime& when, const char* tag, const wxString& message) {
  return when.Format(kTimeFormat) + tag + message;
}

wxString WithLineEnd(const wxString& text) {
  if (!text.empty() && text.Last() == '\n') return text;
  return text + '\n';
}

std::string ToNarrow(const wxString& text) {
  const wchar_t* wide = text.wc_str();
  const size_t length = wxConvLibc.FromWChar(nullptr, 0, wide, text.length());
  if (length != wxCONV_FAILED) {
    std::string narrow(length, '\0');
    if (length == 0 ||
        wxConvLibc.FromWChar(&narrow[0], length, wide, text.length()) == length)
      return narrow;
  }
  std::string ascii;
  ascii.reserve(text.length());
  for (const wxUniChar c : text)
    ascii += c.GetValue() > 127 ? '_' : static_cast<char>(c.GetValue());
  return ascii;
}

}  // namespace log_line
