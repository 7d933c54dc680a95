#include "platform/named_lock.h"

#include <windows.h>

namespace lf {

// The lock is a named mutex: the mutex itself is never waited on, its existence is the lock.
// The system destroys it when the last handle closes, also when its holder crashes. The name
// goes to the ANSI call as given, so every copy of the program names the same object; no
// security attributes, so the handle is not inherited by programs we start.
NamedLock::~NamedLock() { Release(); }

bool NamedLock::Acquire(const std::string& name) {
  Release();
  // An empty name makes an unnamed mutex, which locks nothing; a NUL would cut the name short.
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  if (!mutex) return false;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // Our own handle to the holder's mutex: closing it takes nothing from the holder.
    CloseHandle(mutex);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(mutex);
  return true;
}

void NamedLock::Release() {
  if (handle_ != kNone) {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kNone;
  }
}

}  // namespace lf
