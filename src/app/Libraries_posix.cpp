#include "app/Libraries.h"

#include <csignal>

// A file-size limit then fails the write like a full disk, instead of ending the process.
void Libraries::SetUpSystem() { std::signal(SIGXFSZ, SIG_IGN); }
