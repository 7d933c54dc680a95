// How one log line looks, in one place for the logger and its tests.
#pragma once

#include <wx/datetime.h>
#include <wx/string.h>

namespace lf::log_line {

inline constexpr const char kTimeFormat[] = "%y%m%d %H:%M:%S";
inline constexpr const char kErrorTag[] = "[E] ";
inline constexpr const char kWarnTag[] = "[W] ";
inline constexpr const char kDebugTag[] = "[D] ";
// What a catch-all reports when the exception is no std::exception.
inline constexpr const char kUnknownException[] = "unknown exception";

// {time stamp}{tag}{message}, with `when` in local time. The message is taken as it is.
wxString Format(const wxDateTime& when, const char* tag, const wxString& message);

// The text with a line feed appended unless it already ends with one.
wxString WithLineEnd(const wxString& text);

// Only inside a catch block: the exception being handled as text, its what() for a
// std::exception (read as the service texts are, so no byte is lost), else kUnknownException.
wxString CaughtText();

}  // namespace lf::log_line
