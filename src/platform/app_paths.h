// Folders and names the program takes from the system.
#pragma once

#include <string>

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
// It stands in for a machine-wide application data folder, which Linux does not give a normal
// user. Returned without a trailing separator; empty when neither variable helps.
std::string UserDataDir();

// The running executable's file name without folder and extension.
std::string ExecutableBaseName();
