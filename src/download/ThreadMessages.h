// Fixed log texts of Threader, shared by the code and its tests; each is followed by the
// wxThreadError code in decimal.
#pragma once

#include <wx/string.h>

namespace thread_messages {

inline constexpr char kCreate[] = "Fail to create thread : ";
inline constexpr char kRun[] = "Fail to run thread : ";
inline constexpr char kPause[] = "Fail to pause thread : ";

inline wxString Line(const char* text, int code) { return wxString(text) << code; }

}  // namespace thread_messages
