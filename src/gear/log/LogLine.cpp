#include "gear/log/LogLine.h"

namespace log_line {

wxString Format(const wxDateTime& when, const char* tag, const wxString& message) {
  return when.Format(kTimeFormat) + tag + message;
}

wxString WithLineEnd(const wxString& text) {
  if (!text.empty() && text.Last() == '\n') return text;
  return text + '\n';
}

}  // namespace log_line
