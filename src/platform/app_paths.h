// Folders and names the program takes from the system.
#pragma once

#include <string>

namespace lf {

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
// It stands in for a machine-wide application data folder, which Linux does not give a normal
// user. Returned without a trailing separator; empty when neither variable helps.
std::string UserDataDir();

// $HOME, or the password database's home folder when HOME is unset or empty.
std::string HomeDir();

// Creates `path` and its missing parents with `mode`. True when it is a folder afterwards;
// otherwise false with errno set (ENOTDIR when something else stands there).
bool MakeFolders(const std::string& path, unsigned mode);

// The running executable's file name without folder and extension.
std::string ExecutableBaseName();

}  // namespace lf
