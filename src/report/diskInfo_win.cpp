// Windows' readers: IDENTIFY through the disk driver and through the SCSI miniport, the
// storage device descriptor, IDENTIFY through SMART, and the logical drives' volume
// information; all with the ANSI calls, through lf::DeviceIo.
#include "report/diskInfo.h"

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_io.h"

using lf::DeviceIo;

namespace {

// Bounds of the walks: PhysicalDrive0 to PhysicalDrive15, and Scsi0: to Scsi15: with two drive
// positions each, so reader 2 numbers its drives 0 to 31.
constexpr int kMaxDrives = 16;
constexpr int kMaxControllers = 16;
constexpr int kDrivesPerController = 2;
// The older name of SMART_GET_VERSION, under which the first reader sends it.
constexpr DWORD kDfpGetVersion = 0x74080;
constexpr DWORD kScsiMiniportIdentify = 0x1B0501;
constexpr ULONG kScsiTimeout = 10000;
// One buffer size serves both the storage descriptor answer and the geometry answer in reader 3.
constexpr DWORD kDescriptorBufferSize = 10000;
constexpr ULONG kAdapterBufferSize = 10368;
// Capacity of the logical drive list, and of each volume's name and file system name.
constexpr DWORD kNameBufferSize = 260;

// The request and answer layouts the readers rely on; the same in 32-bit and 64-bit builds.
static_assert(kDfpGetVersion == SMART_GET_VERSION, "");
// If the headers give any other code or structure size, the build stops, because the buffer sizes
// and offsets below are computed from these structures.
static_assert(SMART_RCV_DRIVE_DATA == 0x7C088, "");
static_assert(IOCTL_SCSI_MINIPORT == 0x4D008, "");
static_assert(IOCTL_STORAGE_QUERY_PROPERTY == 0x2D1400, "");
static_assert(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX == 0x700A0, "");
static_assert(sizeof(GETVERSIONINPARAMS) == 24, "");
static_assert(sizeof(SENDCMDINPARAMS) == 33, "");
static_assert(sizeof(SENDCMDOUTPARAMS) == 17, "");
static_assert(sizeof(SRB_IO_CONTROL) == 28, "");
static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12, "");

// Reader 1's command block and answer: SENDCMDINPARAMS without its data byte, and
// SENDCMDOUTPARAMS followed by the IDENTIFY block.
constexpr DWORD kIdentifyCommandSize = sizeof(SENDCMDINPARAMS) - 1;
constexpr DWORD kIdentifyAnswerSize = sizeof(SENDCMDOUTPARAMS) + IDENTIFY_BUFFER_SIZE - 1;
// Reader 2's buffer: SRB_IO_CONTROL, then the command block going in and the answer coming out.
constexpr DWORD kScsiRequestSize = sizeof(SRB_IO_CONTROL) + sizeof(SENDCMDINPARAMS) - 1;
constexpr DWORD kScsiBufferSize =
    sizeof(SRB_IO_CONTROL) + sizeof(SENDCMDOUTPARAMS) + IDENTIFY_BUFFER_SIZE;
// Reader 4's block: the whole SENDCMDINPARAMS, then room for the IDENTIFY block.
constexpr DWORD kSmartBlockSize = sizeof(SENDCMDINPARAMS) + IDENTIFY_BUFFER_SIZE;
// Worked sizes: 33 - 1 = 32 bytes of command, and 17 + 512 - 1 = 528 bytes of answer, so
// IDENTIFY_BUFFER_SIZE is 512.
static_assert(kIdentifyCommandSize == 32 && kIdentifyAnswerSize == 528, "");
// Worked sizes: 28 + 33 - 1 = 60 bytes sent to the miniport, 28 + 17 + 512 = 557 bytes of buffer,
// and 33 + 512 = 545 bytes for the SMART block.
static_assert(kScsiRequestSize == 60 && kScsiBufferSize == 557 && kSmartBlockSize == 545, "");

// The "%s" format copies the text as data, cuts it to size - 1 characters and ends it with a zero
// whenever size is above zero.
void CopyText(char* dest, size_t size, const char* source) {
  std::snprintf(dest, size, "%s", source);
}

// A handle from DeviceIo, closed through it on every path.
class OpenDevice {
 public:
  // Takes the handle just as CreateFileA returned it, INVALID_HANDLE_VALUE included, so a failed
  // open needs no separate path.
  OpenDevice(DeviceIo& io, HANDLE handle) : io_(io), handle_(handle) {}
  ~OpenDevice() {
    // Only a handle that opened is closed, and only once, because copying is forbidden below.
    if (IsOpen()) io_.CloseHandle(handle_);
  }
  OpenDevice(const OpenDevice&) = delete;
  OpenDevice& operator=(const OpenDevice&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  // The handle's value as the traces show it.
  int Number() const { return static_cast<int>(reinterpret_cast<intptr_t>(handle_)); }

 private:
  DeviceIo& io_;
  HANDLE handle_;
};

// Must be read right after the failed call, before another call can change it.
int ErrorNumber(DeviceIo& io) { return static_cast<int>(io.GetLastError()); }

}  // namespace

// Readers 1, 3 and 4 walk the physical drives the same way; a row says how a drive is opened,
// how it is read and which labels its failures take. The first drive that stores a serial
// number ends the walk; an exception ends it with the reader's label.
struct diskInfo::Readers {
  using ReadDrive = bool (*)(diskInfo& self, DeviceIo& io, const OpenDevice& device, int drive,
                             const char* path);
  // One walk's settings: the two trace labels, the access and share flags for CreateFileA, and the
  // reader called for each opened drive, whose true ends the walk.
  struct DriveWalk {
    const char* openErrorLabel;
    const char* exceptionLabel;
    DWORD access;
    DWORD share;
    ReadDrive read;
  };
  static const DriveWalk kAdminRightsWalk, kZeroRightsWalk, kSmartWalk;

  // An injected deviceIo_ takes precedence; otherwise every call goes to lf::SystemDeviceIo().
  static DeviceIo& Io(diskInfo& self) {
    return self.deviceIo_ ? *self.deviceIo_ : lf::SystemDeviceIo();
  }
  static bool WalkDrives(diskInfo& self, const DriveWalk& walk);
  static bool ReadDriveIdentity(diskInfo& self, DeviceIo& io, const OpenDevice& device, int drive,
                                const char* path);
  static BOOL IssueIdentifyCommand(DeviceIo& io, HANDLE drive, SENDCMDINPARAMS& command,
                                   unsigned char* answer, BYTE ataCommand, BYTE driveNumber,
                                   DWORD* returned);
  static bool ReadScsiController(diskInfo& self, DeviceIo& io, int controller);
  static bool ReadDeviceDescriptor(diskInfo& self, DeviceIo& io, const OpenDevice& device,
                                   int drive, const char* path);
  static bool ReadSmartIdentity(diskInfo& self, DeviceIo& io, const OpenDevice& device, int drive,
                                const char* path);
};

const diskInfo::Readers::DriveWalk diskInfo::Readers::kAdminRightsWalk = {
    "ReadPhysicalDriveInNTWithAdminRights ERROR(CreateFileA)",
    "ReadPhysicalDriveInNTWithAdminRights EXCEPTION", GENERIC_READ | GENERIC_WRITE,
    FILE_SHARE_READ | FILE_SHARE_WRITE, &Readers::ReadDriveIdentity};
// Access 0 asks for neither read nor write rights; this row's reader only sends queries.
const diskInfo::Readers::DriveWalk diskInfo::Readers::kZeroRightsWalk = {
    "ReadPhysicalDriveInNTWithZeroRights ERROR(CreateFileA)",
    "ReadPhysicalDriveInNTWithZeroRights EXCEPTION", 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
    &Readers::ReadDeviceDescriptor};
const diskInfo::Readers::DriveWalk diskInfo::Readers::kSmartWalk = {
    "ReadPhysicalDriveUsingSmart ERROR(CreateFileA)", "ReadPhysicalDriveUsingSmart EXCEPTION",
    GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
    &Readers::ReadSmartIdentity};

bool diskInfo::ReadPhysicalDriveInNTWithAdminRights() {
  return Readers::WalkDrives(*this, Readers::kAdminRightsWalk);
}
bool diskInfo::ReadPhysicalDriveInNTWithZeroRights() {
  return Readers::WalkDrives(*this, Readers::kZeroRightsWalk);
}
bool diskInfo::ReadPhysicalDriveUsingSmart() {
  return Readers::WalkDrives(*this, Readers::kSmartWalk);
}

// Tries controllers 0 to 15 in order and stops at the first that yields an accepted IDENTIFY
// block; an exception ends the whole search with false instead of moving on.
bool diskInfo::ReadIdeDriveAsScsiDrive() {
  DeviceIo& io = Readers::Io(*this);
  for (int controller = 0; controller < kMaxControllers; ++controller) {
    try {
      if (Readers::ReadScsiController(*this, io, controller)) return true;
    } catch (...) {
      WriteDebugLine("ReadIdeDriveAsScsiDrive EXCEPTION", "");
      return false;
    }
  }
  return false;
}

// A drive that fails to open is traced and skipped, a reader that returns true ends the walk with
// true, and an exception ends it with false without trying later drives.
bool diskInfo::Readers::WalkDrives(diskInfo& self, const DriveWalk& walk) {
  DeviceIo& io = Io(self);
  for (int drive = 0; drive < kMaxDrives; ++drive) {
    try {
      char path[32];
      std::snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%d", drive);
      // The handle lives only for this pass, so it is closed before the next drive is opened, on
      // every path including continue and throw.
      OpenDevice device(io, io.CreateFileA(path, walk.access, walk.share));
      if (!device.IsOpen()) {
        self.WriteDebugLine(walk.openErrorLabel, path);
        continue;
      }
      if (walk.read(self, io, device, drive, path)) return true;
    } catch (...) {
      self.WriteDebugLine(walk.exceptionLabel, "");
      return false;
    }
  }
  return false;
}

// Reader 1 asks the driver which IDE positions hold devices, then sends IDENTIFY to this drive and
// passes the block after the answer header to PrintIdentifyBlock.
bool diskInfo::Readers::ReadDriveIdentity(diskInfo& self, DeviceIo& io, const OpenDevice& device,
                                          int drive, const char*) {
  GETVERSIONINPARAMS version;
  std::memset(&version, 0, sizeof version);
  DWORD returned = 0;
  // A failed version request is only traced; the zeroed version then gives an empty map, which
  // stops below.
  if (!io.DeviceIoControl(device.Get(), kDfpGetVersion, nullptr, 0, &version, sizeof version,
                          &returned)) {
    self.WriteDebugLineF("ReadPhysicalDriveInNTWithAdminRights ERROR(DeviceIoControl)",
                         "(%d, DFP_GET_VERSION) returned 0, error is %d", device.Number(),
                         ErrorNumber(io));
  }
  const unsigned map = version.bIDEDeviceMap;
  if (map == 0) {
    self.WriteDebugLineF("ReadPhysicalDriveInNTWithAdminRights ERROR",
                         "No device found at position %d (%d)", drive, static_cast<int>(map));
    return false;
  }
  // Bit 4 + drive of the map picks the command: with map 0x21 and drive 1, (0x21 >> 1) & 0x10 is
  // 0x10 and ATAPI_ID_CMD is sent; with drive 0 the result is 0 and ID_CMD is sent.
  const BYTE command = ((map >> drive) & 0x10) ? ATAPI_ID_CMD : ID_CMD;
  SENDCMDINPARAMS in;
  std::memset(&in, 0, sizeof in);
  // identifyBuffer_ is shared by every drive of the walk and receives the whole 528-byte answer,
  // so it is cleared first and must hold at least kIdentifyAnswerSize bytes.
  std::memset(self.identifyBuffer_, 0, sizeof self.identifyBuffer_);
  if (!IssueIdentifyCommand(io, device.Get(), in, self.identifyBuffer_, command,
                            static_cast<BYTE>(drive), &returned)) {
    return false;
  }
  return self.PrintIdentifyBlock(drive, self.identifyBuffer_ + kIdentifyHeaderSize);
}

// Fills the registers for a one-sector IDENTIFY and sends only the first 32 bytes of the block,
// without its trailing data byte; the call's BOOL comes back unchanged.
BOOL diskInfo::Readers::IssueIdentifyCommand(DeviceIo& io, HANDLE drive, SENDCMDINPARAMS& command,
                                             unsigned char* answer, BYTE ataCommand,
                                             BYTE driveNumber, DWORD* returned) {
  command.cBufferSize = IDENTIFY_BUFFER_SIZE;
  command.irDriveRegs.bFeaturesReg = 0;
  command.irDriveRegs.bSectorCountReg = 1;
  command.irDriveRegs.bCylLowReg = 0;
  command.irDriveRegs.bCylHighReg = 0;
  // Odd drive numbers get 0xB0 and even ones 0xA0, so drive 3 gives 0xB0.
  command.irDriveRegs.bDriveHeadReg = (driveNumber & 1) ? 0xB0 : 0xA0;
  command.irDriveRegs.bCommandReg = ataCommand;
  command.bDriveNumber = driveNumber;
  return io.DeviceIoControl(drive, SMART_RCV_DRIVE_DATA, &command, kIdentifyCommandSize, answer,
                            kIdentifyAnswerSize, returned);
}

// Reader 2 opens the controller and, for positions 0 and 1, sends IDENTIFY inside an
// SRB_IO_CONTROL header; it returns true at the first position whose block PrintIdentifyBlock
// accepts.
bool diskInfo::Readers::ReadScsiController(diskInfo& self, DeviceIo& io, int controller) {
  char path[32];
  std::snprintf(path, sizeof path, "\\\\.\\Scsi%d:", controller);
  OpenDevice device(
      io, io.CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
  if (!device.IsOpen()) {
    self.WriteDebugLineF("ReadIdeDriveAsScsiDrive ERROR(CreateFileA)",
                         "Unable to open SCSI controller %d, error code: 0x%lX", controller,
                         static_cast<unsigned long>(io.GetLastError()));
    return false;
  }
  for (int drive = 0; drive < kDrivesPerController; ++drive) {
    SRB_IO_CONTROL header;
    std::memset(&header, 0, sizeof header);
    header.HeaderLength = sizeof header;
    std::memcpy(header.Signature, "SCSIDISK", sizeof header.Signature);
    header.Timeout = kScsiTimeout;
    header.ControlCode = kScsiMiniportIdentify;
    // Length counts what follows the header on the way out: 17 + 512 = 529 bytes.
    header.Length = sizeof(SENDCMDOUTPARAMS) + IDENTIFY_BUFFER_SIZE;
    SENDCMDINPARAMS command;
    std::memset(&command, 0, sizeof command);
    command.irDriveRegs.bCommandReg = ID_CMD;
    command.bDriveNumber = static_cast<BYTE>(drive);

    // One buffer carries the request in and the answer out; zeroing it on each pass keeps a short
    // answer from mixing with the previous position's bytes.
    unsigned char buffer[kScsiBufferSize] = {};
    std::memcpy(buffer, &header, sizeof header);
    std::memcpy(buffer + sizeof header, &command, sizeof command);
    DWORD returned = 0;
    if (!io.DeviceIoControl(device.Get(), IOCTL_SCSI_MINIPORT, buffer, kScsiRequestSize, buffer,
                            kScsiBufferSize, &returned)) {
      self.WriteDebugLineF("ReadIdeDriveAsScsiDrive ERROR(DeviceIoControl)",
                           "IOCTL_SCSI_MINIPORT(%d) return 0. LastError is %d", drive,
                           ErrorNumber(io));
      // A failed position is traced and the next one tried on the same open handle.
      continue;
    }
    // The IDENTIFY block sits after both the 28-byte SRB header and the answer header.
    const unsigned char* block = buffer + sizeof header + kIdentifyHeaderSize;
    // A first model byte of 0 means no device answered on that position.
    if (block[54] != 0 &&
        self.PrintIdentifyBlock(controller * kDrivesPerController + drive, block)) {
      return true;
    }
  }
  return false;
}

// Reader 3 asks for the standard storage device descriptor, hands its header fields and raw bytes
// to TakeDeviceDescriptor, then only traces the geometry; the result is what TakeDeviceDescriptor
// returned.
bool diskInfo::Readers::ReadDeviceDescriptor(diskInfo& self, DeviceIo& io, const OpenDevice& device,
                                             int drive, const char* path) {
  STORAGE_PROPERTY_QUERY query;
  std::memset(&query, 0, sizeof query);
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  std::vector<unsigned char> buffer(kDescriptorBufferSize, 0);
  DWORD returned = 0;
  if (!io.DeviceIoControl(device.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                          buffer.data(), kDescriptorBufferSize, &returned)) {
    self.WriteDebugLineF("ReadPhysicalDriveInNTWithZeroRights ERROR(DeviceIOControl)",
                         "IOCTL_STORAGE_QUERY_PROPERTY ERROR = %d", ErrorNumber(io));
    return false;
  }
  STORAGE_DEVICE_DESCRIPTOR header;
  // Copied out rather than cast, so the fields are read without depending on the byte buffer's
  // alignment.
  std::memcpy(&header, buffer.data(), sizeof header);
  DeviceDescriptor descriptor;
  // bytes points into buffer, which is wiped and reused for the geometry query below, so it is
  // valid only during the TakeDeviceDescriptor call.
  descriptor.bytes = buffer.data();
  // size tells how many bytes the answer filled, never more than the buffer's 10000.
  descriptor.size = std::min<DWORD>(returned, kDescriptorBufferSize);
  descriptor.version = header.Version;
  descriptor.descriptorSize = header.Size;
  descriptor.deviceType = header.DeviceType;
  descriptor.deviceTypeModifier = header.DeviceTypeModifier;
  descriptor.removable = header.RemovableMedia != 0;
  descriptor.commandQueueing = header.CommandQueueing != 0;
  descriptor.vendorOffset = header.VendorIdOffset;
  descriptor.productOffset = header.ProductIdOffset;
  descriptor.revisionOffset = header.ProductRevisionOffset;
  descriptor.serialOffset = header.SerialNumberOffset;
  // The bus is kept as the decimal number of the BusType value, not as a name.
  descriptor.bus = std::to_string(static_cast<int>(header.BusType));
  descriptor.rawPropertiesLength = header.RawPropertiesLength;
  // The descriptor's serial comes in ATA word order: each byte pair exchanged.
  const bool stored = self.TakeDeviceDescriptor(drive, descriptor, true);

  // Clearing first makes a short geometry answer read as zeros rather than as descriptor bytes.
  std::fill(buffer.begin(), buffer.end(), 0);
  // Success or failure here is only traced and never changes the result.
  if (io.DeviceIoControl(device.Get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, buffer.data(),
                         kDescriptorBufferSize, &returned)) {
    DISK_GEOMETRY_EX geometry;
    std::memcpy(&geometry, buffer.data(), sizeof geometry);
    self.WriteDebugLineF(
        "ReadPhysicalDriveInNTWithZeroRights",
        "**** DISK_GEOMETRY_EX for drive %d ****\nDisk is%s fixed\nDiskSize = %" PRId64 "\n", drive,
        geometry.Geometry.MediaType == FixedMedia ? "" : " NOT",
        static_cast<int64_t>(geometry.DiskSize.QuadPart));
  } else {
    self.WriteDebugLine(
        "ReadPhysicalDriveInNTWithZeroRights ERROR(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX)", path);
  }
  return stored;
}

// Reader 4 uses SMART_GET_VERSION only as a check that it succeeds, then sends IDENTIFY with the
// whole 33-byte command as input and the 545-byte block as output.
bool diskInfo::Readers::ReadSmartIdentity(diskInfo& self, DeviceIo& io, const OpenDevice& device,
                                          int drive, const char*) {
  GETVERSIONINPARAMS version;
  std::memset(&version, 0, sizeof version);
  DWORD returned = 0;
  if (!io.DeviceIoControl(device.Get(), SMART_GET_VERSION, nullptr, 0, &version, sizeof version,
                          &returned)) {
    self.WriteDebugLineF("ReadPhysicalDriveUsingSmart ERROR(DeviceIoControl)",
                         "SMART_GET_VERSION(%d) return 0. LastError is %d", device.Number(),
                         ErrorNumber(io));
    return false;
  }
  SENDCMDINPARAMS command;
  std::memset(&command, 0, sizeof command);
  // bDriveNumber stays 0 for every drive; only the opened handle differs from drive to drive.
  command.irDriveRegs.bCommandReg = ID_CMD;
  std::vector<unsigned char> block(kSmartBlockSize, 0);
  // The same block is input and output, so the command goes to its front and the answer overwrites
  // it.
  std::memcpy(block.data(), &command, sizeof command);
  if (!io.DeviceIoControl(device.Get(), SMART_RCV_DRIVE_DATA, block.data(), sizeof command,
                          block.data(), kSmartBlockSize, &returned)) {
    self.WriteDebugLineF("ReadPhysicalDriveUsingSmart ERROR(DeviceIoControl)",
                         "SMART_RCV_DRIVE_DATA(%d) return 0. LastError is %d", device.Number(),
                         ErrorNumber(io));
    return false;
  }
  return self.PrintIdentifyBlock(drive, block.data() + kIdentifyHeaderSize);
}

// Takes the first root whose volume information answers, storing its label in modelNumber_ and a
// serial built from the volume serial in serialNumber_; no answering volume or an exception gives
// false.
bool diskInfo::ReadLogicalVolumeInfo() {
  try {
    DeviceIo& io = Readers::Io(*this);
    char roots[kNameBufferSize] = {};
    const DWORD length = io.GetLogicalDriveStringsA(kNameBufferSize, roots);
    // A longer list did not fit and was not written.
    if (length == 0 || length >= kNameBufferSize) return false;
    // The list holds zero-ended roots and closes with an extra zero; the forced last zero keeps
    // strlen inside the buffer.
    roots[kNameBufferSize - 1] = 0;
    for (const char* root = roots; root < roots + length && *root; root += std::strlen(root) + 1) {
      char name[kNameBufferSize] = {};
      char fileSystem[kNameBufferSize] = {};
      DWORD serial = 0, maxComponentLength = 0, flags = 0;
      if (!io.GetVolumeInformationA(root, name, kNameBufferSize, &serial, &maxComponentLength,
                                    &flags, fileSystem, kNameBufferSize)) {
        // A root whose volume information cannot be read, such as one without media, is skipped.
        continue;
      }
      name[kNameBufferSize - 1] = 0;
      fileSystem[kNameBufferSize - 1] = 0;
      CopyText(modelNumber_, sizeof modelNumber_, name[0] ? name : "LOGICALVOLUME");
      // The 32-bit serial is split into halves: 0x1234ABCD on C: with NTFS gives
      // VolNoC-NTFS-1234-ABCD, or VolNo-1234-ABCD when no file system name came back.
      const unsigned high = static_cast<unsigned>(serial >> 16);
      const unsigned low = static_cast<unsigned>(serial & 0xFFFF);
      if (fileSystem[0]) {
        std::snprintf(serialNumber_, sizeof serialNumber_, "VolNo%c-%s-%X-%X", root[0], fileSystem,
                      high, low);
      } else {
        std::snprintf(serialNumber_, sizeof serialNumber_, "VolNo-%X-%X", high, low);
      }
      return true;
    }
  } catch (...) {
  }
  return false;
}

// Returns bytes 2 to 5 of the first adapter address in list order whose value is nonzero; 1 when
// the list cannot be read, 0 when every entry gives 0 or an exception occurs.
uint32_t diskInfo::ReadAdapterValue() {
  try {
    DeviceIo& io = Readers::Io(*this);
    // The list is told of 10368 bytes; whole entries cover them, so that each lies in memory.
    constexpr size_t kEntries =
        (kAdapterBufferSize + sizeof(IP_ADAPTER_INFO) - 1) / sizeof(IP_ADAPTER_INFO);
    // The () zero-fills the entries, so memory the call leaves alone reads as zero address bytes
    // and null links.
    std::unique_ptr<IP_ADAPTER_INFO[]> list(new IP_ADAPTER_INFO[kEntries]());
    // The call is told the byte count, not the entry count; a list needing more space counts as
    // failure and yields 1.
    ULONG size = kAdapterBufferSize;
    if (io.GetAdaptersInfo(list.get(), &size) != ERROR_SUCCESS) return 1;
    // The entries chain through Next inside the buffer; a link that leaves it ends the walk.
    const auto first = reinterpret_cast<uintptr_t>(list.get());
    const uintptr_t last = first + (kEntries - 1) * sizeof(IP_ADAPTER_INFO);
    const IP_ADAPTER_INFO* adapter = list.get();
    // step caps the walk at kEntries links, so a chain that loops still ends.
    for (size_t step = 0; adapter && step < kEntries; ++step, adapter = adapter->Next) {
      const auto at = reinterpret_cast<uintptr_t>(adapter);
      if (at < first || at > last) break;
      // High byte first: address 00-1A-2B-3C-4D-5E gives 0x2B3C4D5E.
      const uint32_t value = static_cast<uint32_t>(adapter->Address[2]) << 24 |
                             static_cast<uint32_t>(adapter->Address[3]) << 16 |
                             static_cast<uint32_t>(adapter->Address[4]) << 8 | adapter->Address[5];
      if (value != 0) return value;
    }
  } catch (...) {
  }
  return 0;
}

// When outputMode_ is 1, text goes to the debugger; otherwise it is appended to a dated log file
// under debugDirectory_, and it is dropped silently when that file cannot be opened.
void diskInfo::EmitDebugText(const char* text) {
  if (outputMode_ == 1) {
    OutputDebugStringA(text);
    return;
  }
  char date[16] = {};
  char time[16] = {};
  // A date or time that fails to format stays empty, which makes the file name PII-.log.
  GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "yyyy-MM-dd", date, sizeof date);
  GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "HH:mm:ss", time, sizeof time);
  // Without a folder the file goes to the current folder, never to the drive's root.
  std::string path = debugDirectory_;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += std::string("PII-") + date + ".log";
  // OPEN_ALWAYS creates the day's file or opens the existing one; the pointer then moves to its
  // end so each line is appended.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  SetFilePointer(file, 0, nullptr, FILE_END);
  // Room for a kTextSize text plus the line break, time and separator.
  char line[kTextSize + 32];
  const int n = std::snprintf(line, sizeof line, "\r\n%s> %s", time, text);
  if (n > 0) {
    DWORD written = 0;
    // snprintf reports the untruncated length, so n is clamped to what the buffer holds without
    // its final zero.
    WriteFile(file, line, static_cast<DWORD>(std::min(static_cast<size_t>(n), sizeof line - 1)),
              &written, nullptr);
  }
  CloseHandle(file);
}
