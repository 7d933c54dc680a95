// Linux's readers: the disk driver's copy of the IDENTIFY block, ATA pass-through on SCSI
// generic devices and on the disks, the udev database and sysfs, and the mount table.
#include "report/diskInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/adapter_query.h"
#include "platform/drive_query.h"
#include "platform/volume_query.h"

using lf::AdapterQuery;
using lf::DiskDescription;
using lf::DriveHandle;
using lf::DriveQuery;
using lf::IdentifyBlock;
using lf::MountEntry;
using lf::NetworkAdapter;
using lf::VolumeInfo;
using lf::VolumeQuery;

namespace {

// Caps on the drives one walk reads and on the numbered SCSI hosts.
constexpr int kMaxDrives = 16;
constexpr int kMaxControllers = 16;
// On the SCSI walk a drive's number is controller * 2 + position, which PrintIdeInfo labels by
// controller and master or slave.
constexpr int kDrivesPerController = 2;
// The command byte given to the pass-through identify calls.
constexpr unsigned char kIdentifyDevice = 0xEC;
// Zero bytes ahead of the texts, so that every text offset is at least 40 and offset 0 can mean
// absent.
constexpr size_t kDescriptorHeaderSize = 40;
// Each text is cut to 2000 bytes before its terminator; DecodeDescriptorString reads at most 999
// of them anyway.
constexpr size_t kDescriptorFieldLimit = 2000;

void CopyText(char* dest, size_t size, const char* source) {
  std::snprintf(dest, size, "%s", source);
}

// The device descriptor of the zero-rights reader: a fixed header, then each text with its
// terminator; an absent text has offset 0.
struct Descriptor {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(kDescriptorHeaderSize, 0);

  // Returns where the text starts, or 0 for an empty text, which then takes no bytes. With vendor
  // "ATA" and product "X" the offsets are 40 and 44, and the bytes grow to 46.
  int Append(const std::string& text) {
    if (text.empty()) return 0;
    int offset = static_cast<int>(bytes.size());
    bytes.insert(bytes.end(), text.begin(),
                 text.begin() + static_cast<long>(std::min(text.size(), kDescriptorFieldLimit)));
    bytes.push_back(0);
    return offset;
  }
};

}  // namespace

// The four disk readers walk their units (drives, or controllers with their drives) the same
// way; a row says where the units come from and how one unit is read. The first unit that
// stores a serial number ends the walk; an exception ends it with the reader's label.
struct diskInfo::Readers {
  // exceptionLabel traces a walk ended by an exception. readUnit gets the unit's position as its
  // drive or controller number, and the unit's name, which is empty for numbered units.
  struct DiskWalk {
    const char* exceptionLabel;
    // The units in order, at most `limit`; null for units that are only numbered.
    std::vector<std::string> (DriveQuery::*units)() const;
    int limit;
    bool (*readUnit)(diskInfo& self, const DriveQuery& query, int index, const std::string& unit);
  };
  static const DiskWalk kAdminRightsWalk, kScsiWalk, kZeroRightsWalk, kSmartWalk;

  static bool WalkDisks(diskInfo& self, const DiskWalk& walk);
  // One unit of each disk reader: a drive, or a controller with its drives.
  static bool ReadDriveIdentity(diskInfo& self, const DriveQuery& query, int drive,
                                const std::string& device);
  static bool ReadScsiController(diskInfo& self, const DriveQuery& query, int controller,
                                 const std::string& unused);
  static bool ReadDiskDescription(diskInfo& self, const DriveQuery& query, int drive,
                                  const std::string& disk);
  static bool ReadDrivePassThrough(diskInfo& self, const DriveQuery& query, int drive,
                                   const std::string& device);
};

// The admin-rights and SMART rows walk the same ATA devices and differ only in how one drive is
// read. The SCSI row numbers hosts 0-15, and the zero-rights row walks the block disks.
const diskInfo::Readers::DiskWalk diskInfo::Readers::kAdminRightsWalk = {
    "ReadPhysicalDriveInNTWithAdminRights EXCEPTION", &DriveQuery::AtaDevices, kMaxDrives,
    &Readers::ReadDriveIdentity};
const diskInfo::Readers::DiskWalk diskInfo::Readers::kScsiWalk = {
    "ReadIdeDriveAsScsiDrive EXCEPTION", nullptr, kMaxControllers, &Readers::ReadScsiController};
const diskInfo::Readers::DiskWalk diskInfo::Readers::kZeroRightsWalk = {
    "ReadPhysicalDriveInNTWithZeroRights EXCEPTION", &DriveQuery::BlockDisks, kMaxDrives,
    &Readers::ReadDiskDescription};
const diskInfo::Readers::DiskWalk diskInfo::Readers::kSmartWalk = {
    "ReadPhysicalDriveUsingSmart EXCEPTION", &DriveQuery::AtaDevices, kMaxDrives,
    &Readers::ReadDrivePassThrough};

bool diskInfo::ReadPhysicalDriveInNTWithAdminRights() {
  return Readers::WalkDisks(*this, Readers::kAdminRightsWalk);
}
bool diskInfo::ReadIdeDriveAsScsiDrive() { return Readers::WalkDisks(*this, Readers::kScsiWalk); }
bool diskInfo::ReadPhysicalDriveInNTWithZeroRights() {
  return Readers::WalkDisks(*this, Readers::kZeroRightsWalk);
}
bool diskInfo::ReadPhysicalDriveUsingSmart() {
  return Readers::WalkDisks(*this, Readers::kSmartWalk);
}

bool diskInfo::Readers::WalkDisks(diskInfo& self, const DiskWalk& walk) {
  bool done = false;
  try {
    // A new DriveQuery is made for each walk from systemRoot_, so a fixture tree set before the
    // call is the one read.
    DriveQuery query(self.systemRoot_);
    std::vector<std::string> units;
    // Units beyond limit are dropped. For a row without a unit list, limit empty names are made so
    // that the positions 0..limit-1 serve as numbers.
    if (walk.units) {
      units = (query.*walk.units)();
      if (units.size() > static_cast<size_t>(walk.limit))
        units.resize(static_cast<size_t>(walk.limit));
    } else {
      units.resize(static_cast<size_t>(walk.limit));
    }
    // Stops at the first unit whose reader returns true.
    for (size_t index = 0; index < units.size() && !done; ++index)
      done = walk.readUnit(self, query, static_cast<int>(index), units[index]);
  } catch (...) {
    // An exception from the query or from any unit ends the walk with false, after tracing the
    // row's label.
    self.WriteDebugLine(walk.exceptionLabel, "");
    return false;
  }
  return done;
}

bool diskInfo::Readers::ReadDriveIdentity(diskInfo& self, const DriveQuery& query, int drive,
                                          const std::string& device) {
  // Opened with false as the second argument, unlike the two pass-through readers, which pass
  // true.
  DriveHandle handle = query.Open(device, false);
  if (!handle.IsOpen()) {
    self.WriteDebugLine("ReadPhysicalDriveInNTWithAdminRights ERROR(CreateFileA)", device.c_str());
    return false;
  }
  // Cleared so that no bytes of an earlier drive stay in the shared buffer; the block is copied
  // after the 16-byte header.
  std::memset(self.identifyBuffer_, 0, sizeof self.identifyBuffer_);
  IdentifyBlock block{};
  int error = 0;
  if (!handle.ReadIdentity(block, error)) {
    self.WriteDebugLineF("ReadPhysicalDriveInNTWithAdminRights ERROR(DeviceIoControl)",
                         "(%d, HDIO_GET_IDENTITY) returned 0, error is %d", handle.Number(), error);
    return false;
  }
  unsigned char* identify = self.identifyBuffer_ + kIdentifyHeaderSize;
  std::memcpy(identify, block.data(), block.size());
  return self.PrintIdentifyBlock(drive, identify);
}

bool diskInfo::Readers::ReadScsiController(diskInfo& self, const DriveQuery& query, int controller,
                                           const std::string&) {
  int error = 0;
  // A missing host is traced, and the walk goes on to the next controller.
  if (!query.ScsiHostExists(controller, error)) {
    self.WriteDebugLineF("ReadIdeDriveAsScsiDrive ERROR(CreateFileA)",
                         "Unable to open SCSI controller %d, error code: 0x%lX", controller,
                         static_cast<unsigned long>(error));
    return false;
  }
  const auto devices = query.GenericDevicesOfHost(controller);
  bool done = false;
  // At most two generic devices per host, in the order GenericDevicesOfHost returns them; the
  // first stored serial ends the loop.
  for (int drive = 0;
       drive < kDrivesPerController && drive < static_cast<int>(devices.size()) && !done; ++drive) {
    DriveHandle handle = query.Open(devices[static_cast<size_t>(drive)], true);
    IdentifyBlock block{};
    if (!handle.IsOpen()) {
      // An open failure and a failed identify share the error trace below. A successful identify
      // skips it through continue, whether or not it stored.
      error = handle.OpenError();
    } else if (handle.PassThroughIdentify(kIdentifyDevice, block, error)) {
      // A first model byte of 0 means no device answered on that position.
      if (block[54] != 0)
        done = self.PrintIdentifyBlock(controller * kDrivesPerController + drive, block.data());
      continue;
    }
    self.WriteDebugLineF("ReadIdeDriveAsScsiDrive ERROR(DeviceIoControl)",
                         "SG_IO(%d) return 0. LastError is %d", drive, error);
  }
  return done;
}

bool diskInfo::Readers::ReadDiskDescription(diskInfo& self, const DriveQuery& query, int drive,
                                            const std::string& disk) {
  DiskDescription description;
  int error = 0;
  if (!query.Describe(disk, description, error)) {
    self.WriteDebugLineF("ReadPhysicalDriveInNTWithZeroRights ERROR(DeviceIOControl)",
                         "IOCTL_STORAGE_QUERY_PROPERTY ERROR = %d", error);
    return false;
  }
  Descriptor bytes;
  DeviceDescriptor descriptor;
  // Offsets count from the vector's start; an absent text leaves offset 0.
  descriptor.vendorOffset = static_cast<unsigned long>(bytes.Append(description.vendor));
  descriptor.productOffset = static_cast<unsigned long>(bytes.Append(description.product));
  descriptor.revisionOffset = static_cast<unsigned long>(bytes.Append(description.revision));
  descriptor.serialOffset = static_cast<unsigned long>(bytes.Append(description.serial));
  // Append may move the vector's storage, so the data pointer is taken only after all four texts
  // are in.
  descriptor.bytes = bytes.bytes.data();
  descriptor.size = bytes.bytes.size();
  // The descriptor size is the number of bytes built; the modifier and the raw properties length
  // stay 0.
  descriptor.version = 1;
  descriptor.descriptorSize = static_cast<unsigned long>(bytes.bytes.size());
  descriptor.deviceType = static_cast<unsigned>(description.deviceType);
  descriptor.removable = description.removable;
  descriptor.commandQueueing = description.commandQueueing;
  descriptor.bus = description.bus;

  // The udev database and sysfs give the serial in reading order; exchanging its byte
  // pairs (as for a descriptor in ATA word order) would scramble it.
  const bool done = self.TakeDeviceDescriptor(drive, descriptor, false);
  // The size trace follows the descriptor trace. A disk of unknown size gets an error line naming
  // its /dev path, but the call still returns what TakeDeviceDescriptor stored.
  if (description.haveSize) {
    self.WriteDebugLineF(
        "ReadPhysicalDriveInNTWithZeroRights",
        "**** DISK_GEOMETRY_EX for drive %d ****\nDisk is%s fixed\nDiskSize = %" PRId64 "\n", drive,
        description.removable ? " NOT" : "", static_cast<int64_t>(description.sizeBytes));
  } else {
    self.WriteDebugLine(
        "ReadPhysicalDriveInNTWithZeroRights ERROR(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX)",
        ("/dev/" + disk).c_str());
  }
  return done;
}

bool diskInfo::Readers::ReadDrivePassThrough(diskInfo& self, const DriveQuery& query, int drive,
                                             const std::string& device) {
  DriveHandle handle = query.Open(device, true);
  if (!handle.IsOpen()) {
    self.WriteDebugLine("ReadPhysicalDriveUsingSmart ERROR(CreateFileA)", device.c_str());
    return false;
  }
  int version = 0;
  int error = 0;
  // The version query must answer before the identify command is sent.
  if (!handle.PassThroughVersion(version, error)) {
    self.WriteDebugLineF("ReadPhysicalDriveUsingSmart ERROR(DeviceIoControl)",
                         "SG_GET_VERSION_NUM(%d) return 0. LastError is %d", handle.Number(),
                         error);
    return false;
  }
  IdentifyBlock block{};
  if (!handle.PassThroughIdentify(kIdentifyDevice, block, error)) {
    self.WriteDebugLineF("ReadPhysicalDriveUsingSmart ERROR(DeviceIoControl)",
                         "SG_IO(%d) return 0. LastError is %d", handle.Number(), error);
    return false;
  }
  return self.PrintIdentifyBlock(drive, block.data());
}

bool diskInfo::ReadLogicalVolumeInfo() {
  try {
    VolumeQuery query(systemRoot_);
    const auto mounts = query.Mounts();
    // An unreadable mount table gives false; an empty one falls through to false.
    if (!mounts) return false;
    // The first mount that Describe accepts decides, whatever its label or serial; later mounts
    // are not tried.
    for (const MountEntry& mount : *mounts) {
      VolumeInfo volume;
      if (!query.Describe(mount, volume)) continue;
      // The buffers of a volume query hold 260 characters.
      const std::string label =
          volume.label.empty() ? "LOGICALVOLUME" : volume.label.substr(0, 259);
      const std::string fileSystem = volume.fileSystem.substr(0, 259);
      CopyText(modelNumber_, sizeof modelNumber_, label.c_str());
      // The serial is written as its bits above the low 16 and its low 16 bits, in hex. Serial
      // 0x1A2B3C4D on "/" with "ext4" gives "VolNo/-ext4-1A2B-3C4D"; without a file system it
      // gives "VolNo-1A2B-3C4D".
      const unsigned high = volume.serial >> 16;
      const unsigned low = volume.serial & 0xFFFF;
      if (fileSystem.empty()) {
        std::snprintf(serialNumber_, sizeof serialNumber_, "VolNo-%X-%X", high, low);
      } else {
        std::snprintf(serialNumber_, sizeof serialNumber_, "VolNo%c-%s-%X-%X",
                      mount.mountPoint.empty() ? '/' : mount.mountPoint[0], fileSystem.c_str(),
                      high, low);
      }
      // Unlike the disk readers, this one overwrites both texts and returns true without
      // StoreIfUsable's check.
      return true;
    }
  } catch (...) {
  }
  // Exceptions are swallowed without a trace and count as no volume.
  return false;
}

uint32_t diskInfo::ReadAdapterValue() {
  try {
    AdapterQuery query(systemRoot_);
    const auto adapters = query.Adapters();
    // An unreadable or empty list gives 1. That differs from the 0 returned when every adapter's
    // value is 0 or an exception occurs.
    if (!adapters || adapters->empty()) return 1;
    for (const NetworkAdapter& adapter : *adapters) {
      auto byte = [&adapter](size_t i) -> uint32_t {
        // Missing address bytes count as 0.
        return i < adapter.address.size() ? adapter.address[i] : 0;
      };
      // Bytes 2-5 of the address, big-endian: 00:11:22:33:44:55 gives 0x22334455.
      const uint32_t value = byte(2) << 24 | byte(3) << 16 | byte(4) << 8 | byte(5);
      // The first adapter with a nonzero value is taken; adapters whose four bytes are all 0 are
      // passed over.
      if (value != 0) return value;
    }
  } catch (...) {
  }
  return 0;
}

void diskInfo::EmitDebugText(const char* text) {
  // Only modes 1 and 2 reach this point, because the writers return earlier otherwise, so anything
  // past this branch is mode 2.
  if (outputMode_ == 1) {
    std::fprintf(stderr, "%s\n", text);
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16], time[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  // Without a folder the file goes to the current folder, never to the file system root.
  std::string path = debugDirectory_;
  if (!path.empty() && path.back() != '/') path += '/';
  // The file is named by the local date, so lines go to a new file once the date changes.
  path += std::string("PII-") + date + ".log";
  // The file is opened for appending and closed again for each line; a file that cannot be opened
  // drops the line silently.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[kTextSize + 32];
  // Each line starts with CR LF and the local time. The file's first line is therefore blank, and
  // a line ends only when the next one is written.
  const int n = std::snprintf(line, sizeof line, "\r\n%s> %s", time, text);
  if (n > 0) {
    // snprintf returns the untruncated length, so the write is capped at the bytes actually in
    // line; a short or failed write is ignored.
    ssize_t ignored = write(fd, line, std::min(static_cast<size_t>(n), sizeof line - 1));
    (void)ignored;
  }
  close(fd);
}
