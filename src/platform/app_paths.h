// Folders and names the program takes from the system.
#pragma once

#include <string>

namespace lf {

// The program's data folder, UTF-8, without a trailing separator; empty when the system gives
// none. Windows: the machine-wide application data folder (CSIDL_COMMON_APPDATA). Linux, which
// gives a normal user no machine-wide one: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share.
std::string UserDataDir();

// Linux: $HOME, or the password database's home folder when HOME is unset or empty. Windows:
// %USERPROFILE%, or the profile folder when it is unset or empty.
std::string HomeDir();

// Creates `path` and its missing parents with `mode` (ignored on Windows, where "\" and "/"
// both separate and a drive or UNC prefix is kept whole). True when it is a folder afterwards;
// otherwise false with errno set (ENOTDIR when something else stands there).
bool MakeFolders(const std::string& path, unsigned mode);

// The running executable's file name without folder and extension.
std::string ExecutableBaseName();

}  // namespace lf
