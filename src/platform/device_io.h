// The Windows calls through which the machine identifier asks the machine about its disks,
// volumes and network adapters: opening a physical drive or a SCSI controller, device requests
// on the handle, the logical drive roots with their volume information, and the adapter list.
// Production makes the system's calls; tests hand in recorded answers, since no test can choose
// what a real disk answers (and wine's drives answer little).
//
// Windows only: it names the system's own types, and only `_win` files include it. Each call
// keeps the system call's arguments, results and failure report (GetLastError).
#pragma once

#include <windows.h>
#include <iphlpapi.h>

namespace lf {

class DeviceIo {
 public:
  virtual ~DeviceIo() = default;

  // CreateFileA with OPEN_EXISTING, no security attributes, no flags, no template; the
  // handle, or INVALID_HANDLE_VALUE.
  virtual HANDLE CreateFileA(const char* path, DWORD access, DWORD share) = 0;
  // DeviceIoControl without OVERLAPPED: blocks until the device answers.
  virtual BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out,
                               DWORD outSize, DWORD* returned) = 0;
  virtual BOOL CloseHandle(HANDLE handle) = 0;
  // The error of the call above that failed last on this thread.
  virtual DWORD GetLastError() = 0;

  virtual DWORD GetLogicalDriveStringsA(DWORD size, char* buffer) = 0;
  virtual BOOL GetVolumeInformationA(const char* root, char* name, DWORD nameSize, DWORD* serial,
                                     DWORD* maxComponentLength, DWORD* flags, char* fileSystem,
                                     DWORD fileSystemSize) = 0;
  // The adapter list in `list`; ERROR_SUCCESS, or a system error code such as
  // ERROR_BUFFER_OVERFLOW (with the size needed in `size`) or ERROR_NO_DATA.
  virtual ULONG GetAdaptersInfo(IP_ADAPTER_INFO* list, ULONG* size) = 0;
};

// The system's calls. Shared by every caller and thread; lives as long as the process.
DeviceIo& SystemDeviceIo();

}  // namespace lf
