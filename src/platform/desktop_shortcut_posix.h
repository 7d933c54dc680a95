// Desktop launchers on a freedesktop.org desktop, Linux's side of platform/desktop_shortcut.h:
// the user's folders from "user-dirs.dirs" and desktop entry files ("*.desktop") that start a
// program with fixed arguments.
//
// Quoting follows the desktop entry rules in both layers: every argument of the Exec line is
// enclosed in double quotes with '"', '`', '$' and '\' escaped and every '%' doubled, so no
// argument can split into two, run a second command or become a field code; then the whole
// value is escaped as a string value ("\\", "\n", "\t", "\r"), so no text can start a new line
// or key. Text holding any other control character cannot be written at all.
//
// Threads: any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop_shortcut.h"

namespace lf {

// A folder of the user's: the value of `key` in "user-dirs.dirs" in $XDG_CONFIG_HOME (when
// that is an absolute path, else ~/.config), else ~/`fallback`. Empty when there is no home.
std::string UserDir(const std::string& key, const std::string& fallback);

// One argument of an Exec line, quoted.
std::string QuoteExecArgument(const std::string& argument);
// The arguments part of an Exec line: each quoted argument followed by one blank.
std::string ExecArguments(const std::vector<std::string>& arguments);
// False for text with a control character other than tab, line feed and carriage return.
bool IsDesktopEntryText(const std::string& text);
// A string value: '\' doubled, line feed, tab and carriage return as "\n", "\t", "\r", and a
// leading blank as "\s".
std::string EscapeDesktopString(const std::string& value);

// Writes a launcher at `path` that shows `name` and starts `program` with `arguments`; mode
// 0755 (desktops start only executable entries). The folder is made when missing; the file is
// written beside the target and renamed over it, so a link already at `path` is replaced, not
// followed. Returns 0, or an errno value (EINVAL when a text cannot be written).
int WriteDesktopLauncher(const std::string& path, const std::string& name,
                         const std::string& program, const std::vector<std::string>& arguments);

// Marks the launcher at `path` as trusted where the desktop keeps such a mark (GIO's
// "metadata::trusted", which the session's gvfs metadata service stores); a desktop shows an
// untrusted launcher on the desktop as a plain file, or not at all. Empty on success, else
// GIO's reason. May wait for the session bus.
std::string TrustDesktopLauncher(const std::string& path);

}  // namespace lf
