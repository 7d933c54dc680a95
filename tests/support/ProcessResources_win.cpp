/*
 * Takes the process's handle count and its thread count from a system-wide thread snapshot.
 */
#include "ProcessResources.h"

#include <windows.h>
#include <tlhelp32.h>

namespace test_support {

ProcessResources ProcessResources::Now() {
  ProcessResources now;
  DWORD handles = 0;
  // If the count fails, descriptors stays 0.
  if (GetProcessHandleCount(GetCurrentProcess(), &handles)) now.descriptors = handles;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
      now.threads += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);  // taken after the count, so it is not one of them
  }
  return now;
}

}  // namespace test_support
