// Fixed texts of the download window (log lines, message box titles), shared by the code and
// its tests.
#pragma once

namespace window_messages {

// Logged before the exception that ended a step of the window's stop or close.
inline constexpr const char* kStopRequestCaught = "Asking to stop failed: ";
inline constexpr const char* kCloseCaught = "Closing the window failed: ";
// Logged when no web view could be made for the skin's "webview" entry.
inline constexpr const char* kWebPanelFailed = "The web panel could not be created";

// Titles of the window's message boxes and its folder dialog.
inline constexpr const char* kErrorTitle = "Error";
inline constexpr const char* kResumeTitle = "Resume";
inline constexpr const char* kStopTitle = "Stop";
inline constexpr const char* kShortcutCreatedTitle = "Shortcut Created";
inline constexpr const char* kChooseFolderTitle = "Select a directory";

// The accessible names of the title buttons, which show pictures only.
inline constexpr const char* kMinimizeName = "Minimize";
inline constexpr const char* kCloseName = "Close";
// What pressing a button is called to the accessibility tools.
inline constexpr const char* kPressAction = "Press";

// Shown for a size that is not known.
inline constexpr const char* kSizeNotAvailable = "Not available";

}  // namespace window_messages
