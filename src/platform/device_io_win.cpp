/*
 * Production DeviceIo: each method passes its arguments straight to the Win32 function of the same
 * name. It fills in the fixed arguments the interface leaves out: OPEN_EXISTING, no security
 * attributes, no template and no OVERLAPPED. The calls are qualified with :: because the member
 * names hide the global functions.
 */
#include "platform/device_io.h"

namespace lf {

namespace {

class SystemCalls final : public DeviceIo {
 public:
  HANDLE CreateFileA(const char* path, DWORD access, DWORD share) override {
    return ::CreateFileA(path, access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* returned) override {
    return ::DeviceIoControl(device, code, in, inSize, out, outSize, returned, nullptr);
  }
  BOOL CloseHandle(HANDLE handle) override { return ::CloseHandle(handle); }
  DWORD GetLastError() override { return ::GetLastError(); }
  DWORD GetLogicalDriveStringsA(DWORD size, char* buffer) override {
    return ::GetLogicalDriveStringsA(size, buffer);
  }
  BOOL GetVolumeInformationA(const char* root, char* name, DWORD nameSize, DWORD* serial,
                             DWORD* maxComponentLength, DWORD* flags, char* fileSystem,
                             DWORD fileSystemSize) override {
    return ::GetVolumeInformationA(root, name, nameSize, serial, maxComponentLength, flags,
                                   fileSystem, fileSystemSize);
  }
  ULONG GetAdaptersInfo(IP_ADAPTER_INFO* list, ULONG* size) override {
    return ::GetAdaptersInfo(list, size);
  }
};

}  // namespace

DeviceIo& SystemDeviceIo() {
  // Built on the first call, which C++ makes thread-safe, and kept until the process ends; it
  // holds no state.
  static SystemCalls calls;
  return calls;
}

}  // namespace lf
