/*
 * Builds log lines from a time stamp, a tag and a message, and turns the exception being handled
 * into text.
 */
#include "gear/log/LogLine.h"

#include <exception>

#include "gear/text/NarrowText.h"

namespace lf::log_line {

wxString Format(const wxDateTime& when, const char* tag, const wxString& message) {
  return when.Format(kTimeFormat) + tag + message;
}

wxString WithLineEnd(const wxString& text) {
  if (!text.empty() && text.Last() == '\n') return text;
  return text + '\n';
}

wxString CaughtText() {
  try {
    // Rethrows the current exception so that the handlers below can sort it by type.
    throw;
  } catch (const std::exception& error) {
    return lf::narrow_text::FromService(error.what());
  } catch (...) {
    return kUnknownException;
  }
}

}  // namespace lf::log_line
