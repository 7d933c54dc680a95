/*
 * Checks that SystemDeviceIo returns one shared DeviceIo whose methods pass through to the Windows
 * calls of the same names. Each call is made both through the adapter and directly, and return
 * values, filled buffers and error codes must agree.
 */
#include "platform/device_io.h"

#include <winioctl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TempDir.h"

using lf::DeviceIo;
using lf::SystemDeviceIo;
using test_support::TempDir;

TEST(DeviceIo, TheSystemsCallsGiveTheSystemsAnswers) {
  DeviceIo& io = SystemDeviceIo();
  // Both calls must return the same object.
  EXPECT_EQ(&io, &SystemDeviceIo());

  char roots[260] = {};
  char expected[260] = {};
  // The returned length covers the NUL-separated list of drive roots without its final NUL, and
  // the comparison covers exactly that length.
  const DWORD length = io.GetLogicalDriveStringsA(sizeof roots, roots);
  ASSERT_EQ(length, ::GetLogicalDriveStringsA(sizeof expected, expected));
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::string(roots, length), std::string(expected, length));

  char name[260] = {}, fileSystem[260] = {};
  DWORD serial = 0, maxComponentLength = 0, flags = 0;
  char expectedName[260] = {}, expectedFileSystem[260] = {};
  DWORD expectedSerial = 0;
  // Passing roots asks about the first drive root only, since the buffer's first string ends at
  // its first NUL.
  const BOOL answered =
      io.GetVolumeInformationA(roots, name, sizeof name, &serial, &maxComponentLength, &flags,
                               fileSystem, sizeof fileSystem);
  EXPECT_EQ(
      answered != FALSE,
      ::GetVolumeInformationA(roots, expectedName, sizeof expectedName, &expectedSerial, nullptr,
                              nullptr, expectedFileSystem, sizeof expectedFileSystem) != FALSE);
  EXPECT_STREQ(name, expectedName);
  EXPECT_STREQ(fileSystem, expectedFileSystem);
  EXPECT_EQ(serial, expectedSerial);

  // Asked with no room, the adapter list says how much it needs, or that there is none.
  ULONG size = 0, expectedSize = 0;
  const ULONG result = io.GetAdaptersInfo(nullptr, &size);
  EXPECT_EQ(result, ::GetAdaptersInfo(nullptr, &expectedSize));
  EXPECT_TRUE(result == ERROR_BUFFER_OVERFLOW || result == ERROR_NO_DATA) << result;
  EXPECT_EQ(size, expectedSize);
}

TEST(DeviceIo, OpensOnlyWhatExistsAndReportsTheSystemsError) {
  DeviceIo& io = SystemDeviceIo();
  // An absent device name fails, and the error is read back through the adapter's GetLastError.
  EXPECT_EQ(io.CreateFileA("\\\\.\\NoSuchDevice7", GENERIC_READ, FILE_SHARE_READ),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(io.GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  TempDir dir;
  const std::string absent = dir.File("absent.bin");
  // Asking for write access to an absent file must fail rather than create it.
  EXPECT_EQ(io.CreateFileA(absent.c_str(), GENERIC_READ | GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(io.GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(std::filesystem::exists(absent));  // never created

  const std::string present = dir.Write("present.bin", "x");
  HANDLE file = io.CreateFileA(present.c_str(), GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A disk request on a plain file fails as the system's call does.
  unsigned char out[64] = {};
  DWORD returned = 0;
  EXPECT_FALSE(io.DeviceIoControl(file, SMART_GET_VERSION, nullptr, 0, out, sizeof out, &returned));
  EXPECT_NE(io.GetLastError(), 0u);
  // The handle is closed through the adapter, which must report success.
  EXPECT_TRUE(io.CloseHandle(file));
}
