// Fixed texts of the download window (log lines, message box titles), shared by the code and
// its tests.
#pragma once

namespace window_messages {

// Logged before the exception that ended a step of the window's stop or close.
inline constexpr const char* kStopRequestCaught = "Asking to stop failed: ";
inline constexpr const char* kCloseCaught = "Closing the window failed: ";

// Titles of the window's message boxes and its folder dialog.
inline constexpr const char* kErrorTitle = "Error";
inline constexpr const char* kResumeTitle = "Resume";
inline constexpr const char* kStopTitle = "Stop";
inline constexpr const char* kShortcutCreatedTitle = "Shortcut Created";
inline constexpr const char* kChooseFolderTitle = "Select a directory";

// Shown for a size that is not known.
inline constexpr const char* kSizeNotAvailable = "Not available";

}  // namespace window_messages
