#include "platform/system_thread.h"

#include <windows.h>

namespace lf {

uint64_t CurrentSystemThread() { return GetCurrentThreadId(); }

bool SystemThreadGone(uint64_t id) {
  if (id > MAXDWORD) return true;
  // A thread that has ended stays open to handles still held on it, and is signalled then.
  const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (!thread) return true;
  const bool gone = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return gone;
}

}  // namespace lf
