// Fixed log texts of the download window, shared by the code and its tests.
#pragma once

namespace window_messages {

// Logged before the exception that ended a step of the window's stop or close.
inline constexpr const char* kStopRequestCaught = "Asking to stop failed: ";
inline constexpr const char* kCloseCaught = "Closing the window failed: ";

}  // namespace window_messages
