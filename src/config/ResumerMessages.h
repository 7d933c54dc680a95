// Fixed texts of the resume record, shared by the code and its tests.
#pragma once

namespace resumer_messages {

// Every line of the start-up check is written at debug level behind this prefix.
inline constexpr const char* kCheckPrefix = "Check resume : ";
inline constexpr const char* kFileNotFound = "file not found";
inline constexpr const char* kInconsistent = "inconsistent information";
inline constexpr const char* kInvalid = "invalid resume file";

// Load failures are thrown as kLoadErrorPrefix + the reason (the spelling is the format's).
inline constexpr const char* kLoadErrorPrefix = "Erro on load resumer ";
inline constexpr const char* kCannotOpen = "can't open resumer file";
inline constexpr const char* kBadXml = "fail to load resumer xml";

// Error line for a file whose name, taken from its URL, cannot be a file in the download
// folder; followed by the URL.
inline constexpr const char* kUnsafeName =
    "Resume record : file refused, its URL names no safe local file : ";

}  // namespace resumer_messages
