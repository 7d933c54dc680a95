// Fixed texts of the application shell, shared by the code and its tests.
#pragma once

#include "gear/log/LogLine.h"

namespace app_messages {

// Shown when start-up fails before any user-interface text could be loaded.
inline constexpr const char* kStartupFailedNoTexts =
    "An unknown error occurred during initialization. \r\nPlease restart the downloader.";
inline constexpr const char* kStartupDetail = "\n detail(";   // + counter + ") : " + message
inline constexpr const char* kWindowDetail = "\n detail : ";  // + message
// The detail of a failure that carries no message.
inline constexpr const char* kUnknownException = lf::log_line::kUnknownException;
// Logged before the exception that ended the main loop.
inline constexpr const char* kMainLoopCaught = "The main loop ended on an exception: ";
// The system's hashing failed while the instance key was computed.
inline constexpr const char* kInstanceKeyFailed = "Fail to compute the instance key.";
inline constexpr const char* kResumeFileName = "resumer.xml";
// The title of the box that asks for a newer version of the program.
inline constexpr const char* kNoticeTitle = "Notice";

}  // namespace app_messages
