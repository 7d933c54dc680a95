// How one log line looks, in one place for the logger and its tests.
#pragma once

#include <string>

#include <wx/datetime.h>
#include <wx/string.h>

namespace log_line {

inline constexpr const char kTimeFormat[] = "%y%m%d %H:%M:%S";
inline constexpr const char kErrorTag[] = "[E] ";
inline constexpr const char kWarnTag[] = "[W] ";
inline constexpr const char kDebugTag[] = "[D] ";

// {time stamp}{tag}{message}, with `when` in local time. The message is taken as it is.
wxString Format(const wxDateTime& when, const char* tag, const wxString& message);

// The text with a line feed appended unless it already ends with one.
wxString WithLineEnd(const wxString& text);

// The text in the narrow encoding of the C library's locale (LC_CTYPE). When any character
// cannot be represented there, the whole text comes back with every character above 127
// replaced by "_".
std::string ToNarrow(const wxString& text);

}  // namespace log_line
