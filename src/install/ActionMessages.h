// Fixed log texts of the actions after a download, the resume shortcut and the clean-up,
// shared by the code and its tests.
#pragma once

namespace action_messages {

// Followed by the target's full path (and a reason in brackets).
inline constexpr const char* kNotVerified = "Not started, signature check failed : ";
inline constexpr const char* kChanged = "Not started, the file changed after its check : ";
inline constexpr const char* kNoExec = "Not started, its folder is mounted noexec : ";
inline constexpr const char* kNotStarted = "Not started : ";
// Followed by the failed step's code as a signed decimal: an errno value on Linux, an HRESULT on
// Windows.
inline constexpr const char* kShortcutInstance = "Fail to create instance for making shortcut : ";
inline constexpr const char* kShortcutQuery = "Fail to query interface for making shortcut : ";
inline constexpr const char* kShortcutSave = "Fail to make shortcut : ";
// The "resumer_name" text is empty or holds a path separator, so it names no desktop file.
inline constexpr const char* kShortcutNoName = "Shortcut skipped : no usable resumer_name";
// Followed by the shortcut's path and GIO's reason: the desktop may not show it as a launcher.
inline constexpr const char* kShortcutUntrusted = "Shortcut not marked trusted : ";
inline constexpr const char* kRecordResume = "Fail to record resume information";
// Followed by the file's name.
inline constexpr const char* kCleanupDelete = "Cleanup : Fail to delete file ";

inline constexpr const char* kResumerNameId = "resumer_name";

}  // namespace action_messages
