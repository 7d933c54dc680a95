// Windows' readers against recorded device answers (IDENTIFY blocks, storage descriptors,
// SCSI miniport answers, volume texts, adapter lists), and once against this machine.
#include "report/diskInfo.h"

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiskInfoTestSupport.h"
#include "TempDir.h"
#include "platform/device_io.h"

using disk_test::IdentifierText;
using disk_test::IdentifyBytes;
using disk_test::IdentifyWords;
using disk_test::kUnit;
using disk_test::MissingInOrder;
using disk_test::TodaysTraceName;
using test_support::ReadFileText;
using test_support::TempDir;

namespace {

// These are the exact device paths the readers open. RecordedMachine keys its devices by these
// strings, so a path spelled differently cannot be opened.
std::string Drive(int index) { return "\\\\.\\PhysicalDrive" + std::to_string(index); }
std::string Scsi(int index) { return "\\\\.\\Scsi" + std::to_string(index) + ":"; }

// A 512-byte IDENTIFY block as the Linux fixtures' disks answer it.
std::string FixtureBlock(const std::string& name) {
  // Reading blocks from the Linux trees means both platforms decode the same bytes. For example,
  // "admin-rights/dev/sda" gives 160000013112345678 here as it does under Linux.
  return ReadFileText(std::string(LF_FIXTURES_DIR) + "/" + name);
}
// An IDENTIFY block whose model field is all zero bytes.
std::string BlockWithoutModel(const std::string& serial) {
  // Words 27 to 46 are zeroed, so the model field is zero bytes whatever IdentifyWords writes for
  // an empty text.
  auto words = IdentifyWords(serial, "");
  std::fill(words.begin() + 27, words.begin() + 47, 0u);
  return IdentifyBytes(words);
}

template <typename T>
std::string BytesOf(const T& value) {
  // Copies the object's raw bytes, padding included. It is only used on plain structures from the
  // Windows headers.
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// The device map is the only field that varies between recordings. With 0x22, drive 0 tests bit
// 0x10, which is clear, and is sent IDENTIFY (0xEC). Drive 1 tests bit 0x20, which is set, and is
// sent IDENTIFY PACKET (0xA1).
std::string VersionAnswer(BYTE deviceMap) {
  GETVERSIONINPARAMS version{};
  version.bVersion = 1;
  version.bRevision = 1;
  version.bIDEDeviceMap = deviceMap;
  version.fCapabilities = CAP_ATA_ID_CMD | CAP_ATAPI_ID_CMD | CAP_SMART_CMD;
  return BytesOf(version);
}
// SENDCMDOUTPARAMS' 16-byte header, then the block.
std::string IdentifyAnswer(const std::string& block) {
  // The first four bytes are the buffer size 0x200, that is 512, in little-endian order. The next
  // twelve bytes of driver status are zero.
  return std::string("\x00\x02\x00\x00", 4) + std::string(12, '\0') + block;
}
// SRB_IO_CONTROL, then the same as IdentifyAnswer.
std::string MiniportAnswer(const std::string& block) {
  // The SRB_IO_CONTROL part of the answer is left as zeros.
  return std::string(sizeof(SRB_IO_CONTROL), '\0') + IdentifyAnswer(block);
}

// A STORAGE_DEVICE_DESCRIPTOR as a driver returns it: the header, then each text with its
// terminator; an absent text has offset 0.
std::string StorageDescriptor(const std::string& vendor, const std::string& product,
                              const std::string& revision, const std::string& serial,
                              bool removable = false) {
  // The texts follow the fixed fields directly. Their offsets are counted from the start of the
  // descriptor.
  const size_t headerSize = offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties);
  std::string texts;
  // An empty text returns offset 0, which marks it as absent. A present text gets the next free
  // offset and is followed by its terminator. For example, with vendor "" the product text lands
  // at headerSize.
  auto place = [&](const std::string& text) -> DWORD {
    if (text.empty()) return 0;
    const DWORD offset = static_cast<DWORD>(headerSize + texts.size());
    texts += text + '\0';
    return offset;
  };
  STORAGE_DEVICE_DESCRIPTOR header{};
  header.Version = sizeof header;
  header.DeviceType = 0;
  header.RemovableMedia = removable;
  header.VendorIdOffset = place(vendor);
  header.ProductIdOffset = place(product);
  header.ProductRevisionOffset = place(revision);
  header.SerialNumberOffset = place(serial);
  header.BusType = BusTypeSata;
  // Size covers the header and every text, so a reader that trusts Size stays within the bytes.
  header.Size = static_cast<DWORD>(headerSize + texts.size());
  // Only the fixed part of the structure is kept, so the texts start exactly at headerSize.
  return BytesOf(header).substr(0, headerSize) + texts;
}
// An ATA text in word order (each byte pair exchanged), as hexadecimal digits.
std::string HexInWordOrder(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // A final unpaired character is dropped. For example, "S1" becomes the pair "1S" and then the
  // hex "3153".
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    for (unsigned char c : {text[i + 1], text[i]}) {
      hex += digits[c >> 4];
      hex += digits[c & 0xF];
    }
  }
  return hex;
}
std::string Geometry(MEDIA_TYPE media, LONGLONG size) {
  DISK_GEOMETRY_EX geometry{};
  geometry.Geometry.MediaType = media;
  geometry.Geometry.BytesPerSector = 512;
  geometry.DiskSize.QuadPart = size;
  return BytesOf(geometry);
}

// What a device answers to one request: the bytes it writes (at most the output size) on
// success; a failure leaves `error` for GetLastError.
struct Answer {
  bool ok = true;
  std::string bytes;
  DWORD error = 0;
};
// A failed answer carries no bytes; DeviceIoControl reports its error through GetLastError.
Answer Fails(DWORD error) { return {false, {}, error}; }

struct Device {
  DWORD openError = 0;              // CreateFileA fails with it when not 0
  std::map<DWORD, Answer> answers;  // by control code; others fail as unknown requests
  std::map<int, Answer> miniport;   // IOCTL_SCSI_MINIPORT, by the drive number asked for
  bool throws = false;              // every request throws
};

// A volume with ok false answers as not ready, the same as a root missing from the map.
struct Volume {
  bool ok = true;
  std::string label;
  std::string fileSystem;
  DWORD serial = 0;
};

struct Opened {
  std::string path;
  DWORD access;
  DWORD share;
};
struct Request {
  std::string path;
  DWORD code;
  std::string in;
  DWORD outSize;
};

// A machine that answers from recordings and keeps every call it was asked.
class RecordedMachine final : public lf::DeviceIo {
 public:
  std::map<std::string, Device> devices;  // by path; a missing path cannot be opened
  std::vector<std::string> roots;         // "C:\\", ...
  std::map<std::string, Volume> volumes;  // by root; a missing root is not ready
  ULONG adaptersResult = ERROR_SUCCESS;
  std::vector<std::vector<BYTE>> adapters;  // hardware addresses, in list order
  bool volumesThrow = false;

  // These counters and the last buffer sizes offered let the tests check what the code asked for,
  // such as the 260-byte buffers and the 10368-byte adapter list.
  int openAttempts = 0;
  std::vector<Opened> opened;
  std::vector<Request> requests;
  int badCloses = 0;
  DWORD rootsSize = 0, nameSize = 0, fileSystemSize = 0;
  ULONG adapterListSize = 0;

  // Every test expects 0 here after a computation, meaning each opened handle was closed.
  size_t OpenHandles() const { return handles_.size(); }

  // Each attempt is counted, but only a successful open is recorded in opened. An unknown path
  // fails with ERROR_FILE_NOT_FOUND.
  HANDLE CreateFileA(const char* path, DWORD access, DWORD share) override {
    ++openAttempts;
    auto device = devices.find(path);
    if (device == devices.end() || device->second.openError != 0) {
      lastError_ = device == devices.end() ? ERROR_FILE_NOT_FOUND : device->second.openError;
      return INVALID_HANDLE_VALUE;
    }
    // Handles count up from 0x40 in steps of 4 and are never reused. They are never null or
    // INVALID_HANDLE_VALUE, and a closed handle no longer matches.
    HANDLE handle = reinterpret_cast<HANDLE>(nextHandle_);
    nextHandle_ += 4;
    handles_[handle] = path;
    opened.push_back({path, access, share});
    return handle;
  }

  // The request is recorded before the answer is chosen, so even a request that throws shows up in
  // requests.
  BOOL DeviceIoControl(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* returned) override {
    auto open = handles_.find(handle);
    if (open == handles_.end()) {
      lastError_ = ERROR_INVALID_HANDLE;
      return FALSE;
    }
    const std::string input = in ? std::string(static_cast<const char*>(in), inSize) : "";
    requests.push_back({open->second, code, input, outSize});
    // The path is known to be in devices because the handle was opened from it.
    const Device& device = devices[open->second];
    if (device.throws) throw std::runtime_error("recorded failure");
    Answer answer = Fails(ERROR_INVALID_FUNCTION);
    if (code == IOCTL_SCSI_MINIPORT) {
      // The drive number is read from the request itself, after the SRB_IO_CONTROL header. An
      // input too short to contain it matches no recording and fails as an unknown request.
      const size_t driveAt = sizeof(SRB_IO_CONTROL) + offsetof(SENDCMDINPARAMS, bDriveNumber);
      auto found =
          input.size() > driveAt ? device.miniport.find(input[driveAt]) : device.miniport.end();
      if (found != device.miniport.end()) answer = found->second;
    } else if (auto found = device.answers.find(code); found != device.answers.end()) {
      answer = found->second;
    }
    if (!answer.ok) {
      lastError_ = answer.error;
      return FALSE;
    }
    // At most outSize bytes are copied, and returned reports how many were copied, so a short
    // answer shows up as fewer bytes.
    const DWORD size = std::min<DWORD>(outSize, static_cast<DWORD>(answer.bytes.size()));
    std::memcpy(out, answer.bytes.data(), size);
    *returned = size;
    return TRUE;
  }

  // Closing a handle that is unknown or already closed is counted in badCloses, which every reader
  // test expects to stay 0.
  BOOL CloseHandle(HANDLE handle) override {
    if (handles_.erase(handle) == 0) {
      ++badCloses;
      return FALSE;
    }
    return TRUE;
  }

  DWORD GetLastError() override { return lastError_; }

  // The list is each root with its terminator, plus one final terminator. If it does not fit,
  // nothing is copied and the needed size is returned. For example, 100 roots of four characters
  // plus one give 401, which is more than 260. On success, the length without the final terminator
  // is returned.
  DWORD GetLogicalDriveStringsA(DWORD size, char* buffer) override {
    rootsSize = size;
    std::string list;
    for (const std::string& root : roots) list += root + '\0';
    if (list.empty()) return 0;
    list += '\0';
    if (list.size() > size) return static_cast<DWORD>(list.size());
    std::memcpy(buffer, list.data(), list.size());
    return static_cast<DWORD>(list.size() - 1);
  }

  BOOL GetVolumeInformationA(const char* root, char* name, DWORD nameBufferSize, DWORD* serial,
                             DWORD* maxComponentLength, DWORD* flags, char* fileSystem,
                             DWORD fileSystemBufferSize) override {
    // The buffer sizes are recorded before the possible throw, and snprintf keeps each text within
    // the size offered.
    nameSize = nameBufferSize;
    fileSystemSize = fileSystemBufferSize;
    if (volumesThrow) throw std::runtime_error("recorded failure");
    auto volume = volumes.find(root);
    if (volume == volumes.end() || !volume->second.ok) {
      lastError_ = ERROR_NOT_READY;
      return FALSE;
    }
    std::snprintf(name, nameBufferSize, "%s", volume->second.label.c_str());
    std::snprintf(fileSystem, fileSystemBufferSize, "%s", volume->second.fileSystem.c_str());
    *serial = volume->second.serial;
    *maxComponentLength = 255;
    *flags = 0;
    return TRUE;
  }

  // Error results come first, and an empty list gives ERROR_NO_DATA. A list that does not fit
  // reports the needed size with ERROR_BUFFER_OVERFLOW. Otherwise the entries are chained through
  // Next inside the caller's buffer, with indexes from 1 and at most eight address bytes.
  ULONG GetAdaptersInfo(IP_ADAPTER_INFO* list, ULONG* size) override {
    adapterListSize = *size;
    if (adaptersResult != ERROR_SUCCESS) return adaptersResult;
    if (adapters.empty()) return ERROR_NO_DATA;
    const ULONG needed = static_cast<ULONG>(adapters.size() * sizeof(IP_ADAPTER_INFO));
    if (needed > *size) {
      *size = needed;
      return ERROR_BUFFER_OVERFLOW;
    }
    for (size_t i = 0; i < adapters.size(); ++i) {
      IP_ADAPTER_INFO& entry = list[i];
      std::memset(&entry, 0, sizeof entry);
      entry.Next = i + 1 < adapters.size() ? &list[i + 1] : nullptr;
      entry.Index = static_cast<DWORD>(i + 1);
      entry.Type = MIB_IF_TYPE_ETHERNET;
      entry.AddressLength = static_cast<UINT>(std::min<size_t>(adapters[i].size(), 8));
      std::memcpy(entry.Address, adapters[i].data(), entry.AddressLength);
    }
    return ERROR_SUCCESS;
  }

 private:
  std::map<HANDLE, std::string> handles_;
  intptr_t nextHandle_ = 0x40;
  DWORD lastError_ = 0;
};

struct Computed {
  int64_t id;
  std::string serial;
  std::string model;
  std::string trace;
};

// The trace is read before the temporary folder is removed on return.
Computed ComputeOn(RecordedMachine& machine) {
  TempDir folder;
  diskInfo info(2, folder.Path().string().c_str());
  info.SetDeviceIo(&machine);
  const int64_t id = info.ComputeMachineId();
  return {id, info.serialNumber(), info.modelNumber(),
          ReadFileText(folder.File(TodaysTraceName()))};
}

const char kAdminRights[] = "Trying to read the drive IDs using physical access with admin rights";
const char kScsi[] = "Trying to read the drive IDs using the SCSI back door";
const char kZeroRights[] = "Trying to read the drive IDs using physical access with zero rights";
const char kSmart[] = "Trying to read the drive IDs using Smart";
const char kVolume[] = "Trying to read the logical volume information";

// The count in "Result (n)" is 1 when the reader found a serial and 0 otherwise.
std::string Result(const char* reader, int result) {
  return std::string(reader) + " : Result (" + std::to_string(result) + ")";
}

// A wine prefix answers where Windows' own disks would.
bool UnderWine() {
  // Only the presence of the exported function is checked.
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace

TEST(MachineId, EachReaderAgainstRecordedAnswers) {
  struct Case {
    const char* name;
    void (*record)(RecordedMachine& machine);
    int64_t id;
    const char* serial;
    const char* model;
    std::vector<std::string> trace;  // in this order
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"the disk driver's IDENTIFY",
       [](RecordedMachine& m) {
         m.devices[Drive(0)].answers = {
             {SMART_GET_VERSION, {true, VersionAnswer(0x01)}},
             {SMART_RCV_DRIVE_DATA, {true, IdentifyAnswer(FixtureBlock("admin-rights/dev/sda"))}}};
       },
       160000013112345678LL,
       "WD-WCAV12345678",
       "WDC WD5000AAKS-00A7B0",
       {"IDE Basic Info : Drive 0 - Primary Controller - Master drive - Drive Size : "
        "500107862016 bytes",
        "Drive0 ModelNumber : WDC WD5000AAKS-00A7B0", "Drive0 SerialNumber : WD-WCAV12345678",
        "Drive0 ControllerRevisionNumber : 01.03B01", "Drive0 Type : Fixed",
        Result(kAdminRights, 1), "Make Raw Serial Number__________ : 13112345678",
        "Hard Drive Serial Number___________ : WD-WCAV12345678",
        "Hard Drive Model Number___________ : WDC WD5000AAKS-00A7B0",
        "Computer ID_______________________ : 160000013112345678"},
       {kScsi}},
      {"the disk driver's IDENTIFY of the second drive",
       [](RecordedMachine& m) {
         // This drive opens, but every request fails with ERROR_INVALID_FUNCTION. The trace
         // therefore shows "error is 1" for it.
         m.devices[Drive(0)];  // opens, answers nothing
         m.devices[Drive(1)].answers = {
             {SMART_GET_VERSION, {true, VersionAnswer(0x22)}},
             {SMART_RCV_DRIVE_DATA,
              {true, IdentifyAnswer(IdentifyBytes("S1234567890", "Samsung SSD 850 EVO 250GB"))}}};
       },
       130000281234567890LL,
       "S1234567890",
       "Samsung SSD 850 EVO 250GB",
       {"DFP_GET_VERSION) returned 0, error is 1",
        "ReadPhysicalDriveInNTWithAdminRights ERROR : No device found at position 0 (0)",
        "IDE Basic Info : Drive 1 - Primary Controller - Slave drive - ",
        "Drive1 SerialNumber : S1234567890", Result(kAdminRights, 1)},
       {kScsi}},
      {"the SCSI miniport",
       [](RecordedMachine& m) {
         // On controller 0, drive 0 fails with error 87 and drive 1's block has no model, so it is
         // skipped. Controller 1 refuses to open with error 5. The answer from controller 2's
         // drive 0 is traced as Drive4.
         m.devices[Scsi(0)].miniport = {{0, Fails(ERROR_INVALID_PARAMETER)},
                                        {1, {true, MiniportAnswer(BlockWithoutModel("1"))}}};
         m.devices[Scsi(1)].openError = ERROR_ACCESS_DENIED;
         m.devices[Scsi(2)].miniport = {{0, {true, MiniportAnswer(FixtureBlock("scsi/dev/sg0"))}}};
       },
       75007414697856565LL,
       "Z9ZZZZZZZZZZZZZZZZZZ",
       "ST3320620AS",
       {"ReadPhysicalDriveInNTWithAdminRights ERROR(CreateFileA) : \\\\.\\PhysicalDrive0",
        "ReadPhysicalDriveInNTWithAdminRights ERROR(CreateFileA) : \\\\.\\PhysicalDrive15",
        Result(kAdminRights, 0),
        "ReadIdeDriveAsScsiDrive ERROR(DeviceIoControl) : IOCTL_SCSI_MINIPORT(0) return 0. "
        "LastError is 87",
        "ReadIdeDriveAsScsiDrive ERROR(CreateFileA) : Unable to open SCSI controller 1, error "
        "code: 0x5",
        "Drive4 SerialNumber : Z9ZZZZZZZZZZZZZZZZZZ", Result(kScsi, 1),
        "Computer ID_______________________ : 75007414697856565"},
       // A block without a model is no device: it is not even traced.
       {"Drive1 SerialNumber", kZeroRights}},
      {"a storage descriptor with a hexadecimal serial in word order",
       [](RecordedMachine& m) {
         // The serial arrives as hex digits in word order. The reader decodes it, swaps each pair
         // back and trims the trailing blanks, giving "S1234567890".
         m.devices[Drive(0)].answers = {
             {IOCTL_STORAGE_QUERY_PROPERTY,
              {true, StorageDescriptor("", "Samsung SSD 850 EVO 250GB", "EMT02B6Q",
                                       HexInWordOrder("S1234567890         "))}},
             {IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, {true, Geometry(FixedMedia, 250059350016LL)}}};
       },
       130000281234567890LL,
       "S1234567890",
       "Samsung SSD 850 EVO 250GB",
       {"No device found at position 0 (0)", Result(kScsi, 0),
        "ReadPhysicalDriveInNTWithZeroRights : STORAGE_DEVICE_DESCRIPTOR contents for drive 0",
        "         VendorIdOffset:    0 (0x00)", "                BusType: 11",
        "**** STORAGE_DEVICE_DESCRIPTOR for drive 0 ****\nVendor Id = []\n"
        "Product Id = [Samsung SSD 850 EVO 250GB]\nProduct Revision = [EMT02B6Q]\n"
        "Serial Number = [S1234567890]\n",
        "**** DISK_GEOMETRY_EX for drive 0 ****\nDisk is fixed\nDiskSize = 250059350016\n",
        Result(kZeroRights, 1)},
       {kSmart}},
      {"a storage descriptor with a plain serial, pair-swapped all the same",
       [](RecordedMachine& m) {
         // The first drive has no serial, as wine's drives answer.
         m.devices[Drive(0)].answers = {
             {IOCTL_STORAGE_QUERY_PROPERTY,
              {true, StorageDescriptor("ATA", "QEMU HARDDISK", "", "")}}};
         // The serial is not hex, yet its pairs are still swapped: "S4EVNX0N123456" becomes
         // "4SVEXNN0214365". Class 130 plus raw 71275530214365 gives the id.
         m.devices[Drive(1)].answers = {
             {IOCTL_STORAGE_QUERY_PROPERTY,
              {true, StorageDescriptor("NVMe", "Samsung SSD 970 EVO Plus 500GB", "2B2QEXM7",
                                       "S4EVNX0N123456", true)}},
             {IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, {true, Geometry(RemovableMedia, 1 << 20)}}};
       },
       130071275530214365LL,
       "4SVEXNN0214365",
       "Samsung SSD 970 EVO Plus 500GB",
       {"Product Id = [QEMU HARDDISK]\nProduct Revision = []\nSerial Number = []\n",
        "ReadPhysicalDriveInNTWithZeroRights ERROR(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX) : "
        "\\\\.\\PhysicalDrive0",
        "STORAGE_DEVICE_DESCRIPTOR contents for drive 1", "         RemovableMedia: Yes",
        "Vendor Id = [NVMe]", "Serial Number = [4SVEXNN0214365]",
        "**** DISK_GEOMETRY_EX for drive 1 ****\nDisk is NOT fixed\nDiskSize = 1048576\n",
        Result(kZeroRights, 1)},
       {kSmart}},
      {"SMART, which takes a block without a model",
       [](RecordedMachine& m) {
         // Only the SMART reader accepts this block. The reader that precedes it finds no device
         // at position 0, and the zero-rights reader fails with error 1.
         m.devices[Drive(0)].answers = {
             {SMART_GET_VERSION, {true, VersionAnswer(0)}},
             {SMART_RCV_DRIVE_DATA, {true, IdentifyAnswer(BlockWithoutModel("12345"))}}};
       },
       180000000000012345LL,
       "12345",
       "",
       {"No device found at position 0 (0)",
        "ReadPhysicalDriveInNTWithZeroRights ERROR(DeviceIOControl) : "
        "IOCTL_STORAGE_QUERY_PROPERTY ERROR = 1",
        Result(kZeroRights, 0), "Drive0 SerialNumber : 12345", "Drive0 Type : Unknown",
        Result(kSmart, 1), "Computer ID_______________________ : 180000000000012345"},
       {kVolume}},
      {"the first readable volume with the adapter value",
       [](RecordedMachine& m) {
         m.roots = {"A:\\", "C:\\", "D:\\"};
         m.volumes["C:\\"] = {true, "", "NTFS", 0x1A2B3C4D};
         m.volumes["D:\\"] = {true, "DATA", "NTFS", 1};
         m.adapters = {{0, 0, 0, 0, 0, 0}, {0x52, 0x54, 0x11, 0x22, 0x33, 0x44}};
       },
       111014608107768273LL,
       "VolNoC-NTFS-1A2B-3C4D",
       "LOGICALVOLUME",
       {Result(kSmart, 0), Result(kVolume, 1), "Make Raw Serial Number__________ : 14607820314253",
        "Hard Drive Serial Number___________ : VolNoC-NTFS-1A2B-3C4D",
        "Hard Drive Model Number___________ : LOGICALVOLUME",
        "Computer ID_______________________ : 111014608107768273"},
       {}},
      {"nothing that answers",
       [](RecordedMachine&) {},
       180 * kUnit,
       "",
       "",
       {Result(kAdminRights, 0), Result(kScsi, 0), Result(kZeroRights, 0), Result(kSmart, 0),
        Result(kVolume, 0), "Make Raw Serial Number__________ : 0",
        "Computer ID_______________________ : 180000000000000000"},
       {}},
      {"requests that throw, which end each disk reader",
       [](RecordedMachine& m) {
         m.devices[Drive(0)].throws = true;
         m.devices[Scsi(0)].throws = true;
         m.roots = {"C:\\"};
         // Serial 0xFFFF0000 becomes "FFFF-0": each half in hex without leading zeros. The empty
         // file-system name leaves its part out.
         m.volumes["C:\\"] = {true, "System", "", 0xFFFF0000};
       },
       // No adapter list: the adapter value is 1.
       111 * kUnit + 166650 + 1,
       "VolNo-FFFF-0",
       "System",
       {"ReadPhysicalDriveInNTWithAdminRights EXCEPTION : \r\n", Result(kAdminRights, 0),
        "ReadIdeDriveAsScsiDrive EXCEPTION : \r\n", Result(kScsi, 0),
        "ReadPhysicalDriveInNTWithZeroRights EXCEPTION : \r\n", Result(kZeroRights, 0),
        "ReadPhysicalDriveUsingSmart EXCEPTION : \r\n", Result(kSmart, 0), Result(kVolume, 1)},
       // Each reader ended at its first drive or controller.
       {"PhysicalDrive1", "SCSI controller 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedMachine machine;
    c.record(machine);
    const Computed got = ComputeOn(machine);
    EXPECT_EQ(got.id, c.id);
    EXPECT_EQ(got.serial, c.serial);
    EXPECT_EQ(got.model, c.model);
    // MissingInOrder returns "" only when every expected line is found in order.
    EXPECT_EQ(MissingInOrder(got.trace, c.trace), "") << got.trace;
    for (const std::string& line : c.absent)
      EXPECT_EQ(got.trace.find(line), std::string::npos) << line;
    // Even readers ended by a throw must close what they opened.
    EXPECT_EQ(machine.OpenHandles(), 0u);
    EXPECT_EQ(machine.badCloses, 0);
  }
}

TEST(MachineId, ASecondComputationStartsAfresh) {
  RecordedMachine disk;
  disk.devices[Drive(0)].answers = {
      {SMART_GET_VERSION, {true, VersionAnswer(0x01)}},
      {SMART_RCV_DRIVE_DATA, {true, IdentifyAnswer(FixtureBlock("admin-rights/dev/sda"))}}};
  RecordedMachine nothing;
  diskInfo info(0);
  // The same object is used with two machines, so this checks that the second computation drops
  // the first one's texts.
  info.SetDeviceIo(&disk);
  EXPECT_EQ(info.ComputeMachineId(), 160000013112345678LL);
  info.SetDeviceIo(&nothing);
  EXPECT_EQ(info.ComputeMachineId(), 180 * kUnit);
  EXPECT_STREQ(info.serialNumber(), "");
  EXPECT_STREQ(info.modelNumber(), "");
  EXPECT_EQ(IdentifierText(180 * kUnit, info.modelNumber(), info.serialNumber()), "()");
}

namespace {

// Lowercase, two digits per byte, to compare recorded inputs with the tables below.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 0xF];
  }
  return hex;
}

}  // namespace

TEST(MachineId, RequestsCarryTheirAccessBufferSizesAndCommandBlocks) {
  RecordedMachine machine;
  // Two drives that report devices but answer no IDENTIFY, and one controller.
  for (int drive : {0, 1})
    machine.devices[Drive(drive)].answers = {{SMART_GET_VERSION, {true, VersionAnswer(0x22)}}};
  // The controller opens but has no miniport recordings, so both drive numbers fail.
  machine.devices[Scsi(0)];
  // Only the recorded calls matter here, so the result is discarded.
  ComputeOn(machine);

  const DWORD readWrite = GENERIC_READ | GENERIC_WRITE;
  const DWORD shared = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // Only successful opens are recorded. They come in four groups, and each group asks for its own
  // access and sharing.
  const Opened opens[] = {
      {Drive(0), readWrite, shared},
      {Drive(1), readWrite, shared},
      {Scsi(0), readWrite, shared},
      {Drive(0), 0, shared},
      {Drive(1), 0, shared},
      {Drive(0), readWrite, shared | FILE_SHARE_DELETE},
      {Drive(1), readWrite, shared | FILE_SHARE_DELETE},
  };
  // The assertion stops the loop from indexing past a shorter record.
  ASSERT_EQ(machine.opened.size(), std::size(opens));
  for (size_t i = 0; i < std::size(opens); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(machine.opened[i].path, opens[i].path);
    EXPECT_EQ(machine.opened[i].access, opens[i].access);
    EXPECT_EQ(machine.opened[i].share, opens[i].share);
  }
  // Sixteen drives for each drive reader, sixteen controllers.
  EXPECT_EQ(machine.openAttempts, 4 * 16);

  // Thirty-two hex digits are sixteen zero bytes.
  const std::string zeros16(32, '0');
  // The IDENTIFY command of the first reader: buffer size 512, sector count 1, drive/head
  // 0xA0 or 0xB0 by the drive's parity, IDENTIFY (0xEC) or, where the device map marks a
  // packet device (bit 4 of the map shifted by the drive), IDENTIFY PACKET (0xA1).
  const std::string identify0 =
      "00020000"
      "0001000000a0ec00"
      "00"
      "000000" +
      zeros16;
  // Against identify0, the drive/head byte is 0xB0, the command is 0xA1 and the drive number is 1.
  const std::string identify1 =
      "00020000"
      "0001000000b0a100"
      "01"
      "000000" +
      zeros16;
  // SRB_IO_CONTROL: length 28, "SCSIDISK", time-out 10000, the identify code, length 529.
  const std::string srb =
      "1c000000"
      "534353494449534b"
      "10270000"
      "01051b00"
      "00000000"
      "11020000";
  // After the header, the buffer size is 0, the drive/head byte is 0 and the command is 0xEC for
  // both drive numbers.
  const std::string scsi0 = srb +
                            "00000000"
                            "000000000000ec00"
                            "00"
                            "000000" +
                            zeros16;
  const std::string scsi1 = srb +
                            "00000000"
                            "000000000000ec00"
                            "01"
                            "000000" +
                            zeros16;
  // The same block serves both drives: drive number 0, buffer size 0, and one byte more than the
  // first reader's input.
  const std::string smart =
      "00000000"
      "000000000000ec00"
      "00"
      "000000" +
      zeros16 + "00";
  struct Expected {
    std::string path;
    DWORD code;
    std::string in;  // hexadecimal
    DWORD outSize;
  };
  // The output sizes follow the answers. 528 is the 16-byte header plus 512. 557 is the 28-byte
  // SRB_IO_CONTROL plus the 529 it declares, and 545 is 16 plus 529. The storage query sends
  // twelve zero bytes.
  const Expected expected[] = {
      {Drive(0), 0x74080, "", 24},
      {Drive(0), 0x7C088, identify0, 528},
      {Drive(1), 0x74080, "", 24},
      {Drive(1), 0x7C088, identify1, 528},
      {Scsi(0), 0x4D008, scsi0, 557},
      {Scsi(0), 0x4D008, scsi1, 557},
      {Drive(0), 0x2D1400, std::string(24, '0'), 10000},
      {Drive(1), 0x2D1400, std::string(24, '0'), 10000},
      {Drive(0), 0x74080, "", 24},
      {Drive(0), 0x7C088, smart, 545},
      {Drive(1), 0x74080, "", 24},
      {Drive(1), 0x7C088, smart, 545},
  };
  ASSERT_EQ(machine.requests.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(machine.requests[i].path, expected[i].path);
    EXPECT_EQ(machine.requests[i].code, expected[i].code);
    EXPECT_EQ(Hex(machine.requests[i].in), expected[i].in);
    EXPECT_EQ(machine.requests[i].outSize, expected[i].outSize);
  }
  // The root list is asked for with a 260-character buffer.
  EXPECT_EQ(machine.rootsSize, 260u);
}

TEST(MachineId, VolumeReaderTakesTheFirstRootThatAnswers) {
  struct Case {
    const char* name;
    std::vector<std::string> roots;
    std::map<std::string, Volume> volumes;
    bool found;
    // The texts afterwards; a disk's texts were there before.
    const char* serial;
    const char* model;
  };
  // Serials join the root letter, the file-system name and the two halves in hex without leading
  // zeros. For example, 0x0000FFFF gives "0-FFFF". The model is the label, or "LOGICALVOLUME" when
  // the label is empty.
  const Case cases[] = {
      {"a label",
       {"C:\\"},
       {{"C:\\", {true, "System", "NTFS", 0xABCD0123}}},
       true,
       "VolNoC-NTFS-ABCD-123",
       "System"},
      {"no file-system name",
       {"C:\\"},
       {{"C:\\", {true, "", "", 0x1A2B3C4D}}},
       true,
       "VolNo-1A2B-3C4D",
       "LOGICALVOLUME"},
      {"roots that are not ready first",
       {"A:\\", "B:\\", "E:\\"},
       {{"B:\\", {false, "", "", 0}}, {"E:\\", {true, "USB", "FAT32", 0x0000FFFF}}},
       true,
       "VolNoE-FAT32-0-FFFF",
       "USB"},
      {"no root answers", {"A:\\", "C:\\"}, {}, false, "DISKSERIAL", "DISKMODEL"},
      {"no roots", {}, {}, false, "DISKSERIAL", "DISKMODEL"},
      // A hundred roots with their terminators, and the final one: 401 characters.
      {"more roots than fit",
       std::vector<std::string>(100, "C:\\"),
       {{"C:\\", {true, "", "NTFS", 1}}},
       false,
       "DISKSERIAL",
       "DISKMODEL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedMachine machine;
    machine.roots = c.roots;
    machine.volumes = c.volumes;
    diskInfo info(0);
    info.SetDeviceIo(&machine);
    // Disk texts are stored first, so each row shows whether the volume reader replaced them or
    // left them.
    ASSERT_TRUE(info.PrintIdeInfo(0, IdentifyWords("DISKSERIAL", "DISKMODEL").data()));
    EXPECT_EQ(info.ReadLogicalVolumeInfo(), c.found);
    EXPECT_STREQ(info.serialNumber(), c.serial);
    EXPECT_STREQ(info.modelNumber(), c.model);
    EXPECT_EQ(machine.rootsSize, 260u);
    if (c.found) {
      // In the rows that find nothing, GetVolumeInformationA may never be called, so its sizes are
      // checked only for rows that find a volume.
      EXPECT_EQ(machine.nameSize, 260u);
      EXPECT_EQ(machine.fileSystemSize, 260u);
    }
  }

  RecordedMachine throwing;
  throwing.roots = {"C:\\"};
  throwing.volumesThrow = true;
  diskInfo info(0);
  info.SetDeviceIo(&throwing);
  // A throwing volume query ends the reader with false instead of leaving the call.
  EXPECT_FALSE(info.ReadLogicalVolumeInfo());
}

TEST(MachineId, AdapterValueFromTheAdapterList) {
  using Address = std::vector<BYTE>;
  // As many entries as the 10368-byte list holds (16 in the 32-bit build), only the last
  // with a value.
  std::vector<Address> full(10368 / sizeof(IP_ADAPTER_INFO), Address(6, 0));
  full.back() = {0, 0, 0, 0, 0, 2};
  struct Case {
    const char* name;
    ULONG result;
    std::vector<Address> adapters;
    uint32_t value;
  };
  // Both an unreadable list and one too large for the buffer give 1, the same as no adapters.
  const Case cases[] = {
      {"no adapter", ERROR_SUCCESS, {}, 1},
      {"a list that cannot be read", ERROR_NOT_SUPPORTED, {{1, 2, 3, 4, 5, 6}}, 1},
      {"more adapters than fit", ERROR_SUCCESS, std::vector<Address>(20, {1, 2, 3, 4, 5, 6}), 1},
      {"zeros in bytes 2 to 5", ERROR_SUCCESS, {{0x12, 0x34, 0, 0, 0, 0}}, 0},
      {"the first adapter with a value",
       ERROR_SUCCESS,
       {{0, 0, 0, 0, 0, 0}, {0x52, 0x54, 0x11, 0x22, 0x33, 0x44}, {0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
       0x11223344},
      {"a full list", ERROR_SUCCESS, full, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedMachine machine;
    machine.adaptersResult = c.result;
    machine.adapters = c.adapters;
    diskInfo info(0);
    info.SetDeviceIo(&machine);
    EXPECT_EQ(info.ReadAdapterValue(), c.value);
    // Every row expects the reader to offer the same 10368-byte buffer, whatever the list holds.
    EXPECT_EQ(machine.adapterListSize, 10368u);
  }
}

TEST(MachineId, ThisMachineAnswersAndUnderWineFallsThroughToAVolume) {
  TempDir folder;
  diskInfo info(2, folder.Path().string().c_str());
  const int64_t id = info.ComputeMachineId();
  const std::string serial = info.serialNumber();
  // The adapter value enters the id only for a volume serial, so the expectation adds it only
  // then.
  const bool volume = serial.find("VolNo") != std::string::npos;
  EXPECT_EQ(id, diskInfo::MakeMachineId(serial.c_str(), info.modelNumber(),
                                        volume ? info.ReadAdapterValue() : 0));
  const std::string trace = ReadFileText(folder.File(TodaysTraceName()));
  EXPECT_NE(trace.find("Computer ID_______________________ : " + std::to_string(id)),
            std::string::npos)
      << trace;
  if (!UnderWine()) return;  // a real disk answers one of the disk readers
  EXPECT_TRUE(volume) << trace;
  EXPECT_EQ(MissingInOrder(trace, {Result(kZeroRights, 0), Result(kSmart, 0), Result(kVolume, 1)}),
            "")
      << trace;
}

namespace {

// The handler cannot take context, so the test hands it this vector. The pointer is null outside
// the test, and the handler ignores texts then.
std::vector<std::string>* debuggerTexts = nullptr;

// Without a debugger, OutputDebugStringA raises its text as an exception that it handles
// itself; a vectored handler sees it first.
LONG CALLBACK KeepDebuggerText(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  // For this code, the first parameter is the text's length and the second its address. strnlen
  // keeps the copy within that length.
  if (debuggerTexts && record->ExceptionCode == DBG_PRINTEXCEPTION_C &&
      record->NumberParameters >= 2) {
    const auto length = static_cast<size_t>(record->ExceptionInformation[0]);
    const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    debuggerTexts->emplace_back(text, strnlen(text, length));
  }
  // Continuing the search lets the system's own handling of the text go on.
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

TEST(DebugOutput, ModeOneWritesToTheDebuggerStream) {
  std::vector<std::string> texts;
  debuggerTexts = &texts;
  // Passing 1 puts this handler ahead of any others. It is removed and the pointer cleared before
  // the check, so no later exception writes into the vector.
  PVOID handler = AddVectoredExceptionHandler(1, KeepDebuggerText);
  ASSERT_NE(handler, nullptr);
  diskInfo(1).WriteDebugLine("label", "value");
  diskInfo(0).WriteDebugLine("silent", "value");
  diskInfo(7).WriteDebugLine("silent", "value");
  RemoveVectoredExceptionHandler(handler);
  debuggerTexts = nullptr;
  // Only mode 1 reaches the debugger stream, and its text carries no newline.
  EXPECT_EQ(texts, std::vector<std::string>{"label : value"});
}
