#include "report/diskInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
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

constexpr int kMaxDrives = 16;
constexpr int kMaxControllers = 16;
constexpr int kDrivesPerController = 2;
constexpr unsigned char kIdentifyDevice = 0xEC;
constexpr int64_t kRawModulus = 100000000000000000LL;  // 10^17
constexpr size_t kDescriptorHeaderSize = 40;
constexpr size_t kDescriptorFieldLimit = 2000;

// Character classes of the C locale, whatever locale the program runs in.
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsPrint(unsigned char c) { return c >= 0x20 && c <= 0x7E; }
bool IsAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
unsigned char ToLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (*text == 0 || ToLower(static_cast<unsigned char>(*text)) !=
                          ToLower(static_cast<unsigned char>(*prefix))) {
      return false;
    }
  }
  return true;
}

bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

void CopyText(char* dest, size_t size, const char* source) {
  std::snprintf(dest, size, "%s", source);
}

void ToWords(const unsigned char* block, uint32_t words[256]) {
  for (int i = 0; i < 256; ++i)
    words[i] = block[2 * i] | (static_cast<uint32_t>(block[2 * i + 1]) << 8);
}

// The device descriptor of the zero-rights reader: a fixed header, then each text with its
// terminator; an absent text has offset 0.
struct Descriptor {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(kDescriptorHeaderSize, 0);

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

diskInfo::diskInfo(int outputMode, const char* debugFolder) : outputMode_(outputMode) {
  if (debugFolder && *debugFolder) CopyText(debugDirectory_, sizeof debugDirectory_, debugFolder);
}

diskInfo::~diskInfo() = default;

int64_t diskInfo::ComputeMachineId() {
  modelNumber_[0] = 0;
  serialNumber_[0] = 0;
  static const struct {
    bool (diskInfo::*read)();
    const char* label;
  } readers[] = {
      {&diskInfo::ReadPhysicalDriveInNTWithAdminRights,
       "Trying to read the drive IDs using physical access with admin rights"},
      {&diskInfo::ReadIdeDriveAsScsiDrive, "Trying to read the drive IDs using the SCSI back door"},
      {&diskInfo::ReadPhysicalDriveInNTWithZeroRights,
       "Trying to read the drive IDs using physical access with zero rights"},
      {&diskInfo::ReadPhysicalDriveUsingSmart, "Trying to read the drive IDs using Smart"},
      {&diskInfo::ReadLogicalVolumeInfo, "Trying to read the logical volume information"},
  };
  bool found = false;
  for (const auto& reader : readers) {
    if (found) break;
    found = (this->*reader.read)();
    WriteDebugLineF(reader.label, "Result (%d)", found ? 1 : 0);
  }

  WriteDebugLineF("Make Raw Serial Number__________", "%" PRId64,
                  MakeRawSerialNumber(serialNumber_));
  const uint32_t adapterValue = Contains(serialNumber_, "VolNo") ? ReadAdapterValue() : 0;
  const int64_t id = MakeMachineId(serialNumber_, modelNumber_, adapterValue);
  WriteDebugLine("Hard Drive Serial Number___________", serialNumber_);
  WriteDebugLine("Hard Drive Model Number___________", modelNumber_);
  WriteDebugLineF("Computer ID_______________________", "%" PRId64, id);
  return id;
}

int64_t diskInfo::MakeRawSerialNumber(const char* serial) {
  if (!serial) return 0;
  const auto first = static_cast<unsigned char>(serial[0]);
  if (first == 0 || first >= 0x80) return 0;
  const size_t length = std::strlen(serial);
  size_t skip = 0;
  if (StartsWithNoCase(serial, "WD-W") || StartsWithNoCase(serial, "VolN")) {
    skip = 5;
  } else if (StartsWithNoCase(serial, "VBD")) {
    skip = 3;
  }
  if (skip > length) skip = length;
  uint64_t raw = 0;  // unsigned, so that overflow wraps as two's complement does
  for (const char* p = serial + skip; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '-') continue;
    unsigned value = 0;
    if (c >= '0' && c <= '9')
      value = c - '0';
    else if (c >= 'A' && c <= 'Z')
      value = c - 'A' + 10;
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 10;
    raw = raw * 10 + value;
  }
  return static_cast<int64_t>(raw);
}

int64_t diskInfo::MakeMachineId(const char* serial, const char* model, uint32_t adapterValue) {
  if (!serial) serial = "";
  if (!model) model = "";
  // C++ division truncates toward zero, so the remainder keeps the raw number's sign.
  const int64_t reduced = MakeRawSerialNumber(serial) % kRawModulus;
  const auto modelFirst = static_cast<unsigned char>(model[0]);
  uint64_t base;
  if (Contains(serial, "VolNo")) {
    base = 111 * kClassUnit + static_cast<uint64_t>(adapterValue);
  } else if (Contains(serial, "IBM-")) {
    base = 112 * kClassUnit;
  } else if (Contains(serial, "MAXTOR") || Contains(serial, "Maxtor")) {
    base = 113 * kClassUnit;
  } else if (Contains(serial, "WDC ")) {
    base = 114 * kClassUnit;
  } else if (modelFirst == 0 || modelFirst >= 0x80) {
    base = 180 * kClassUnit;
  } else if (Contains(model, "ST325") || Contains(model, "ST332")) {
    base = 121 * kClassUnit;
  } else if (Contains(model, "MCG8GC")) {
    base = 122 * kClassUnit;
  } else if (Contains(model, "LITEONIT")) {
    base = 123 * kClassUnit;
  } else if (Contains(model, "ADATA")) {
    base = 124 * kClassUnit;
  } else if (Contains(model, "HITACHI")) {
    base = 125 * kClassUnit;
  } else if (Contains(model, "Samsung SSD")) {
    base = 130 * kClassUnit;
  } else if (Contains(model, "SanDisk")) {
    base = 140 * kClassUnit;
  } else if (Contains(model, "VFRT")) {
    base = 151 * kClassUnit;
  } else {
    base = 160 * kClassUnit;
  }
  return static_cast<int64_t>(static_cast<uint64_t>(reduced) + base);
}

bool diskInfo::StoreIfUsable(const char* serial, const char* model) {
  if (serialNumber_[0] != 0) return false;
  const bool usable =
      IsAlnum(static_cast<unsigned char>(serial[0])) ||
      (std::strlen(serial) >= 20 && IsAlnum(static_cast<unsigned char>(serial[19])));
  if (!usable) return false;
  CopyText(serialNumber_, sizeof serialNumber_, serial);
  CopyText(modelNumber_, sizeof modelNumber_, model);
  return true;
}

// The four disk readers walk their units (drives, or controllers with their drives) the same
// way; a row says where the units come from and how one unit is read. The first unit that
// stores a serial number ends the walk; an exception ends it with the reader's label.
struct diskInfo::DiskWalk {
  const char* exceptionLabel;
  // The units in order, at most `limit`; null for units that are only numbered.
  std::vector<std::string> (DriveQuery::*units)() const;
  int limit;
  bool (diskInfo::*readUnit)(const DriveQuery& query, int index, const std::string& unit);
};

const diskInfo::DiskWalk diskInfo::kAdminRightsWalk = {
    "ReadPhysicalDriveInNTWithAdminRights EXCEPTION", &DriveQuery::AtaDevices, kMaxDrives,
    &diskInfo::ReadDriveIdentity};
const diskInfo::DiskWalk diskInfo::kScsiWalk = {"ReadIdeDriveAsScsiDrive EXCEPTION", nullptr,
                                                kMaxControllers, &diskInfo::ReadScsiController};
const diskInfo::DiskWalk diskInfo::kZeroRightsWalk = {
    "ReadPhysicalDriveInNTWithZeroRights EXCEPTION", &DriveQuery::BlockDisks, kMaxDrives,
    &diskInfo::ReadDiskDescription};
const diskInfo::DiskWalk diskInfo::kSmartWalk = {"ReadPhysicalDriveUsingSmart EXCEPTION",
                                                 &DriveQuery::AtaDevices, kMaxDrives,
                                                 &diskInfo::ReadDrivePassThrough};

bool diskInfo::ReadPhysicalDriveInNTWithAdminRights() { return WalkDisks(kAdminRightsWalk); }
bool diskInfo::ReadIdeDriveAsScsiDrive() { return WalkDisks(kScsiWalk); }
bool diskInfo::ReadPhysicalDriveInNTWithZeroRights() { return WalkDisks(kZeroRightsWalk); }
bool diskInfo::ReadPhysicalDriveUsingSmart() { return WalkDisks(kSmartWalk); }

bool diskInfo::WalkDisks(const DiskWalk& walk) {
  bool done = false;
  try {
    DriveQuery query(systemRoot_);
    std::vector<std::string> units;
    if (walk.units) {
      units = (query.*walk.units)();
      if (units.size() > static_cast<size_t>(walk.limit))
        units.resize(static_cast<size_t>(walk.limit));
    } else {
      units.resize(static_cast<size_t>(walk.limit));
    }
    for (size_t index = 0; index < units.size() && !done; ++index)
      done = (this->*walk.readUnit)(query, static_cast<int>(index), units[index]);
  } catch (...) {
    WriteDebugLine(walk.exceptionLabel, "");
    return false;
  }
  return done;
}

bool diskInfo::PrintIdentifyBlock(int drive, const unsigned char* block) {
  uint32_t words[256];
  ToWords(block, words);
  return PrintIdeInfo(drive, words);
}

bool diskInfo::ReadDriveIdentity(const DriveQuery& query, int drive, const std::string& device) {
  DriveHandle handle = query.Open(device, false);
  if (!handle.IsOpen()) {
    WriteDebugLine("ReadPhysicalDriveInNTWithAdminRights ERROR(CreateFileA)", device.c_str());
    return false;
  }
  std::memset(identifyBuffer_, 0, sizeof identifyBuffer_);
  IdentifyBlock block{};
  int error = 0;
  if (!handle.ReadIdentity(block, error)) {
    WriteDebugLineF("ReadPhysicalDriveInNTWithAdminRights ERROR(DeviceIoControl)",
                    "(%d, HDIO_GET_IDENTITY) returned 0, error is %d", handle.Number(), error);
    return false;
  }
  std::memcpy(identifyBuffer_, block.data(), sizeof identifyBuffer_);
  return PrintIdentifyBlock(drive, identifyBuffer_);
}

bool diskInfo::ReadScsiController(const DriveQuery& query, int controller, const std::string&) {
  int error = 0;
  if (!query.ScsiHostExists(controller, error)) {
    WriteDebugLineF("ReadIdeDriveAsScsiDrive ERROR(CreateFileA)",
                    "Unable to open SCSI controller %d, error code: 0x%lX", controller,
                    static_cast<unsigned long>(error));
    return false;
  }
  const auto devices = query.GenericDevicesOfHost(controller);
  bool done = false;
  for (int drive = 0;
       drive < kDrivesPerController && drive < static_cast<int>(devices.size()) && !done; ++drive) {
    DriveHandle handle = query.Open(devices[static_cast<size_t>(drive)], true);
    IdentifyBlock block{};
    if (!handle.IsOpen()) {
      error = handle.OpenError();
    } else if (handle.PassThroughIdentify(kIdentifyDevice, block, error)) {
      // A first model byte of 0 means no device answered on that position.
      if (block[54] != 0)
        done = PrintIdentifyBlock(controller * kDrivesPerController + drive, block.data());
      continue;
    }
    WriteDebugLineF("ReadIdeDriveAsScsiDrive ERROR(DeviceIoControl)",
                    "SG_IO(%d) return 0. LastError is %d", drive, error);
  }
  return done;
}

bool diskInfo::ReadDiskDescription(const DriveQuery& query, int drive, const std::string& disk) {
  DiskDescription description;
  int error = 0;
  if (!query.Describe(disk, description, error)) {
    WriteDebugLineF("ReadPhysicalDriveInNTWithZeroRights ERROR(DeviceIOControl)",
                    "IOCTL_STORAGE_QUERY_PROPERTY ERROR = %d", error);
    return false;
  }
  Descriptor descriptor;
  const int vendorOffset = descriptor.Append(description.vendor);
  const int productOffset = descriptor.Append(description.product);
  const int revisionOffset = descriptor.Append(description.revision);
  const int serialOffset = descriptor.Append(description.serial);
  const auto& bytes = descriptor.bytes;

  WriteDebugLineF("ReadPhysicalDriveInNTWithZeroRights",
                  "STORAGE_DEVICE_DESCRIPTOR contents for drive %d\n"
                  "                Version: %d\n"
                  "                   Size: %zu\n"
                  "             DeviceType: %02x\n"
                  "     DeviceTypeModifier: %02x\n"
                  "         RemovableMedia: %s\n"
                  "        CommandQueueing: %s\n"
                  "         VendorIdOffset: %4d (0x%02x)\n"
                  "        ProductIdOffset: %4d (0x%02x)\n"
                  "  ProductRevisionOffset: %4d (0x%02x)\n"
                  "     SerialNumberOffset: %4d (0x%02x)\n"
                  "                BusType: %s\n"
                  "    RawPropertiesLength: %d\n",
                  drive, 1, bytes.size(), description.deviceType, 0,
                  description.removable ? "Yes" : "No", description.commandQueueing ? "Yes" : "No",
                  vendorOffset, vendorOffset, productOffset, productOffset, revisionOffset,
                  revisionOffset, serialOffset, serialOffset, description.bus.c_str(), 0);

  char vendor[kDescriptorTextSize], product[kDescriptorTextSize], revision[kDescriptorTextSize],
      serial[kDescriptorTextSize];
  DecodeDescriptorString(bytes.data(), bytes.size(), vendorOffset, false, vendor);
  DecodeDescriptorString(bytes.data(), bytes.size(), productOffset, false, product);
  DecodeDescriptorString(bytes.data(), bytes.size(), revisionOffset, false, revision);
  // The udev database and sysfs give the serial in reading order; exchanging its byte
  // pairs (as for a descriptor in ATA word order) would scramble it.
  DecodeDescriptorString(bytes.data(), bytes.size(), serialOffset, false, serial);

  const bool done = StoreIfUsable(serial, product);
  WriteDebugLineF(
      "ReadPhysicalDriveInNTWithZeroRights",
      "**** STORAGE_DEVICE_DESCRIPTOR for drive %d ****\nVendor Id = [%s]\nProduct Id = [%s]\n"
      "Product Revision = [%s]\nSerial Number = [%s]\n",
      drive, vendor, product, revision, serial);
  if (description.haveSize) {
    WriteDebugLineF(
        "ReadPhysicalDriveInNTWithZeroRights",
        "**** DISK_GEOMETRY_EX for drive %d ****\nDisk is%s fixed\nDiskSize = %" PRId64 "\n", drive,
        description.removable ? " NOT" : "", static_cast<int64_t>(description.sizeBytes));
  } else {
    WriteDebugLine("ReadPhysicalDriveInNTWithZeroRights ERROR(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX)",
                   ("/dev/" + disk).c_str());
  }
  return done;
}

bool diskInfo::ReadDrivePassThrough(const DriveQuery& query, int drive, const std::string& device) {
  DriveHandle handle = query.Open(device, true);
  if (!handle.IsOpen()) {
    WriteDebugLine("ReadPhysicalDriveUsingSmart ERROR(CreateFileA)", device.c_str());
    return false;
  }
  int version = 0;
  int error = 0;
  if (!handle.PassThroughVersion(version, error)) {
    WriteDebugLineF("ReadPhysicalDriveUsingSmart ERROR(DeviceIoControl)",
                    "SG_GET_VERSION_NUM(%d) return 0. LastError is %d", handle.Number(), error);
    return false;
  }
  IdentifyBlock block{};
  if (!handle.PassThroughIdentify(kIdentifyDevice, block, error)) {
    WriteDebugLineF("ReadPhysicalDriveUsingSmart ERROR(DeviceIoControl)",
                    "SG_IO(%d) return 0. LastError is %d", handle.Number(), error);
    return false;
  }
  return PrintIdentifyBlock(drive, block.data());
}

bool diskInfo::ReadLogicalVolumeInfo() {
  try {
    VolumeQuery query(systemRoot_);
    const auto mounts = query.Mounts();
    if (!mounts) return false;
    for (const MountEntry& mount : *mounts) {
      VolumeInfo volume;
      if (!query.Describe(mount, volume)) continue;
      // The buffers of a volume query hold 260 characters.
      const std::string label =
          volume.label.empty() ? "LOGICALVOLUME" : volume.label.substr(0, 259);
      const std::string fileSystem = volume.fileSystem.substr(0, 259);
      CopyText(modelNumber_, sizeof modelNumber_, label.c_str());
      const unsigned high = volume.serial >> 16;
      const unsigned low = volume.serial & 0xFFFF;
      if (fileSystem.empty()) {
        std::snprintf(serialNumber_, sizeof serialNumber_, "VolNo-%X-%X", high, low);
      } else {
        std::snprintf(serialNumber_, sizeof serialNumber_, "VolNo%c-%s-%X-%X",
                      mount.mountPoint.empty() ? '/' : mount.mountPoint[0], fileSystem.c_str(),
                      high, low);
      }
      return true;
    }
  } catch (...) {
  }
  return false;
}

bool diskInfo::PrintIdeInfo(int drive, const uint32_t words[256]) {
  try {
    char serial[kTextSize], model[kTextSize], revision[kTextSize], bufferSize[32];
    ExtractIdentifyString(words, 10, 19, serial);
    if (serial[0] == 0) return false;
    ExtractIdentifyString(words, 27, 46, model);
    ExtractIdentifyString(words, 23, 26, revision);
    std::snprintf(bufferSize, sizeof bufferSize, "%u", (words[21] & 0xFFFF) * 512u);

    const bool stored = StoreIfUsable(serial, model);

    if (outputMode_ == 1 || outputMode_ == 2) {
      static const char* const controllers[] = {"Primary Controller - ", "Secondary Controller - ",
                                                "Tertiary Controller - ",
                                                "Quaternary Controller - "};
      auto word = [words](int i) { return static_cast<uint64_t>(words[i] & 0xFFFF); };
      const uint64_t sectors = (word(83) & 0x400)
                                   ? word(100) | word(101) << 16 | word(102) << 32 | word(103) << 48
                                   : word(60) | word(61) << 16;
      char info[512];
      std::snprintf(info, sizeof info, "Drive %d - %s%sDrive Size : %" PRId64 " bytes", drive,
                    drive >= 0 && drive / 2 < 4 ? controllers[drive / 2] : "",
                    drive % 2 == 0 ? "Master drive - " : "Slave drive - ",
                    static_cast<int64_t>(sectors * 512));
      WriteDebugLine("IDE Basic Info", info);
      char label[64];
      std::snprintf(label, sizeof label, "Drive%d ModelNumber", drive);
      WriteDebugLine(label, model);
      std::snprintf(label, sizeof label, "Drive%d SerialNumber", drive);
      WriteDebugLine(label, serial);
      std::snprintf(label, sizeof label, "Drive%d ControllerRevisionNumber", drive);
      WriteDebugLine(label, revision);
      std::snprintf(label, sizeof label, "Drive%d ControllerBufferSize", drive);
      WriteDebugLine(label, bufferSize);
      std::snprintf(label, sizeof label, "Drive%d Type", drive);
      WriteDebugLine(label, (words[0] & 0x80)   ? "Removable"
                            : (words[0] & 0x40) ? "Fixed"
                                                : "Unknown");
    }
    return stored;
  } catch (...) {
    WriteDebugLine("PrintIdeInfo EXCEPTION", "");
    return false;
  }
}

char* diskInfo::ExtractIdentifyString(const uint32_t words[256], int first, int last, char* dest) {
  if (!dest) return dest;
  dest[0] = 0;
  if (!words) return dest;
  if (first < 0) first = 0;
  if (last > 255) last = 255;
  int position = 0;
  for (int i = first; i <= last; ++i) {
    dest[position++] = static_cast<char>((words[i] >> 8) & 0xFF);
    dest[position++] = static_cast<char>(words[i] & 0xFF);
  }
  dest[position] = 0;
  for (int i = position - 1; i > 0 && IsSpace(static_cast<unsigned char>(dest[i])); --i)
    dest[i] = 0;
  return dest;
}

char* diskInfo::DecodeDescriptorString(const unsigned char* descriptor, size_t size, int offset,
                                       bool swap, char* dest) {
  if (!dest) return dest;
  dest[0] = 0;
  if (!descriptor || offset <= 0 || static_cast<size_t>(offset) >= size) return dest;
  const size_t limit = kDescriptorTextSize - 1;

  size_t length = 0;
  bool hex = true;
  int digits = 0;
  unsigned byte = 0;
  for (size_t i = static_cast<size_t>(offset); i < size && descriptor[i] != 0 && length < limit;
       ++i) {
    unsigned char c = ToLower(descriptor[i]);
    if (IsSpace(c)) c = '0';
    unsigned value;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else {
      hex = false;
      break;
    }
    if (digits == 0) {
      byte = value << 4;
      digits = 1;
      continue;
    }
    byte |= value;
    digits = 0;
    if (byte != 0 && !IsPrint(static_cast<unsigned char>(byte))) {
      hex = false;
      break;
    }
    dest[length++] = static_cast<char>(byte);
  }
  dest[length] = 0;

  if (!hex) {
    length = 0;
    for (size_t i = static_cast<size_t>(offset); i < size && descriptor[i] != 0 && length < limit;
         ++i) {
      if (!IsPrint(descriptor[i])) {
        dest[0] = 0;
        return dest;
      }
      dest[length++] = static_cast<char>(descriptor[i]);
    }
    dest[length] = 0;
  }

  if (swap) {
    // With an odd length the last exchange moves the terminator forward: the text loses its
    // last character. dest has room for it (length < kDescriptorTextSize).
    const size_t textLength = std::strlen(dest);
    for (size_t i = 0; i < textLength; i += 2) {
      const char kept = dest[i];
      dest[i] = dest[i + 1];
      dest[i + 1] = kept;
    }
  }

  const size_t textLength = std::strlen(dest);
  size_t first = 0;
  while (first < textLength && IsSpace(static_cast<unsigned char>(dest[first]))) ++first;
  if (first < textLength) {
    size_t last = textLength - 1;
    while (IsSpace(static_cast<unsigned char>(dest[last]))) --last;
    std::memmove(dest, dest + first, last - first + 1);
    dest[last - first + 1] = 0;
  }
  return dest;
}

uint32_t diskInfo::ReadAdapterValue() {
  try {
    AdapterQuery query(systemRoot_);
    const auto adapters = query.Adapters();
    if (!adapters || adapters->empty()) return 1;
    for (const NetworkAdapter& adapter : *adapters) {
      auto byte = [&adapter](size_t i) -> uint32_t {
        return i < adapter.address.size() ? adapter.address[i] : 0;
      };
      const uint32_t value = byte(2) << 24 | byte(3) << 16 | byte(4) << 8 | byte(5);
      if (value != 0) return value;
    }
  } catch (...) {
  }
  return 0;
}

void diskInfo::WriteDebugLineF(const char* label, const char* format, ...) {
  if (outputMode_ != 1 && outputMode_ != 2) return;
  char value[kTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(value, sizeof value, format, args);
  va_end(args);
  WriteDebugLine(label, value);
}

void diskInfo::WriteDebugLine(const char* label, const char* value) {
  if (outputMode_ != 1 && outputMode_ != 2) return;
  char text[kTextSize];
  std::snprintf(text, sizeof text, "%s : %s", label ? label : "", value ? value : "");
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
  path += std::string("PII-") + date + ".log";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[kTextSize + 32];
  const int n = std::snprintf(line, sizeof line, "\r\n%s> %s", time, text);
  if (n > 0) {
    ssize_t ignored = write(fd, line, std::min(static_cast<size_t>(n), sizeof line - 1));
    (void)ignored;
  }
  close(fd);
}
