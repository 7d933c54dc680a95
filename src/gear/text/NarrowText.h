// Wide text (wxString) as the narrow bytes the C library, the file system and the services take,
// and back. Each purpose has its own rule; pick by what the bytes are for, not by what the
// text holds:
//
//   ForLog      the locale's encoding; where that cannot hold the text, ASCII with "_" for every
//               other character, so that a log line never changes its encoding halfway.
//   ForService  the locale's encoding; where that cannot hold the text, UTF-8, so that no text
//               becomes empty (messages to the statistics service, the instance key's input).
//   ForPath     what the platform layer's file calls take: on Linux the file system's encoding,
//               as the GUI library opens files, and UTF-8 where that cannot hold the name; on
//               Windows UTF-8, which the platform layer widens again.
//   Utf8        always UTF-8: what a format prescribes (JSON, desktop entries, URLs).
//
//   FromService the locale's encoding, else UTF-8, else Latin-1, so that no answer is lost.
//   FromUtf8    UTF-8; empty when the bytes are not UTF-8.
#pragma once

#include <string>

#include <wx/string.h>

namespace lf::narrow_text {

std::string ForLog(const wxString& text);
std::string ForService(const wxString& text);
std::string ForPath(const wxString& text);
std::string Utf8(const wxString& text);

wxString FromService(const std::string& bytes);
wxString FromUtf8(const std::string& bytes);

}  // namespace lf::narrow_text
