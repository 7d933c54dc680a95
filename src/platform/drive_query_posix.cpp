/*
 * Linux implementation of the drive queries. DriveQuery resolves every system path through its
 * SystemTree. Open either opens a real device node or, below a root other than "/", reads a
 * regular file's first 512 bytes into the handle. DriveHandle then answers IDENTIFY requests from
 * those bytes, or through ioctls sent by Control. Describe fills a DiskDescription in layers: udev
 * properties first, then the disk's sysfs attributes, then the NVMe controller's, then a bus
 * guessed from the disk name, with each layer filling only fields still empty.
 */
#include "platform/drive_query.h"

#include <fcntl.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace lf {

namespace {

// SG_IO takes its timeout in milliseconds, so this is ten seconds.
constexpr int kPassThroughTimeoutMs = 10000;

bool AllOf(const std::string& text, size_t from, int (*test)(int)) {
  // An empty range counts as false, so a bare "sd" with nothing after the prefix is not a disk
  // name.
  if (from >= text.size()) return false;
  return std::all_of(text.begin() + static_cast<long>(from), text.end(),
                     [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

int IsLowerAscii(int c) { return c >= 'a' && c <= 'z'; }
int IsDigitAscii(int c) { return c >= '0' && c <= '9'; }

// Sort key of a disk name: its family, then shorter names first, so that "sdz" comes
// before "sdaa" as the kernel hands them out.
std::tuple<int, size_t, std::string> KernelOrder(const std::string& name,
                                                 const std::vector<std::string>& families) {
  for (size_t i = 0; i < families.size(); ++i) {
    if (name.compare(0, families[i].size(), families[i]) == 0)
      return {static_cast<int>(i), name.size(), name};
  }
  // Names of no family sort after all families.
  return {static_cast<int>(families.size()), name.size(), name};
}

void SortByKernelOrder(std::vector<std::string>& names, const std::vector<std::string>& families) {
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    // The key is rebuilt for each comparison. With families hd and sd, "hda" sorts before "sda"
    // and "sdz" before "sdaa".
    return KernelOrder(a, families) < KernelOrder(b, families);
  });
}

// "nvme0n1" -> "nvme0"; empty for anything else.
std::string NvmeController(const std::string& disk) {
  // Example: "nvme0n1" finds 'n' at 5 and gives "nvme0". "nvmen1" (no digits) and "nvme0" (no 'n')
  // both give empty.
  if (disk.compare(0, 4, "nvme") != 0) return {};
  size_t n = disk.find('n', 4);
  if (n == std::string::npos || n == 4) return {};
  for (size_t i = 4; i < n; ++i) {
    if (!IsDigitAscii(static_cast<unsigned char>(disk[i]))) return {};
  }
  return disk.substr(0, n);
}

std::string Value(const std::map<std::string, std::string>& properties, const char* key) {
  auto it = properties.find(key);
  return it == properties.end() ? std::string() : it->second;
}

void FillFrom(std::string& field, const SystemTree& tree, const std::string& path) {
  // An earlier source already filled the field, so later ones are not read.
  if (!field.empty()) return;
  if (auto text = tree.ReadAttribute(path)) field = *text;
}

struct UdevSource {
  // The DiskDescription field that this udev key fills.
  std::string DiskDescription::*field;
  const char* key;
  bool escaped;  // holds hexadecimal escapes (\x20) that stand for bytes
};
// clang-format off
const UdevSource kUdevSources[] = {
    {&DiskDescription::vendor,   "ID_VENDOR_ENC",   true},
    {&DiskDescription::vendor,   "ID_VENDOR",       false},
    {&DiskDescription::product,  "ID_MODEL_ENC",    true},
    {&DiskDescription::product,  "ID_MODEL",        false},
    {&DiskDescription::revision, "ID_REVISION",     false},
    {&DiskDescription::serial,   "ID_SERIAL_SHORT", false},
    {&DiskDescription::serial,   "ID_SCSI_SERIAL",  false},
    {&DiskDescription::bus,      "ID_BUS",          false},
};
// clang-format on

struct SysfsSource {
  std::string DiskDescription::*field;
  const char* file;
  bool ofDevice;  // below the disk's device folder rather than the disk's own
};
// clang-format off
const SysfsSource kDiskSysfsSources[] = {
    {&DiskDescription::vendor,   "/vendor",       true},
    {&DiskDescription::product,  "/model",        true},
    {&DiskDescription::revision, "/rev",          true},
    {&DiskDescription::revision, "/firmware_rev", true},
    {&DiskDescription::serial,   "/serial",       true},
    {&DiskDescription::serial,   "/serial",       false},
};
const SysfsSource kNvmeSysfsSources[] = {
    {&DiskDescription::product,  "/model",        false},
    {&DiskDescription::serial,   "/serial",       false},
    {&DiskDescription::revision, "/firmware_rev", false},
};
// clang-format on

bool ParseUnsigned(const std::string& text, uint64_t& value) {
  // At most 19 digits keeps stoull in range, since the largest such number is below 2^64;
  // digits-only text never makes it throw.
  if (text.empty() || text.size() > 19 || !AllOf(text, 0, IsDigitAscii)) return false;
  value = std::stoull(text);
  return true;
}

}  // namespace

DriveHandle::~DriveHandle() {
  if (fd_ >= 0) close(fd_);
}

DriveHandle::DriveHandle(DriveHandle&& other) noexcept
    : fd_(other.fd_),
      openError_(other.openError_),
      standIn_(other.standIn_),
      standInBytes_(std::move(other.standInBytes_)) {
  // The moved-from handle forgets its descriptor, so only one destructor closes it.
  other.fd_ = -1;
  other.standIn_ = false;
}

DriveHandle& DriveHandle::operator=(DriveHandle&& other) noexcept {
  if (this != &other) {
    // Closes the descriptor this handle held before it takes the other's.
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    openError_ = other.openError_;
    standIn_ = other.standIn_;
    standInBytes_ = std::move(other.standInBytes_);
    other.fd_ = -1;
    other.standIn_ = false;
  }
  return *this;
}

bool DriveHandle::StandInAnswer(IdentifyBlock& block, int& error) const {
  // Fails with EIO, as a failed device query would.
  if (standInBytes_.size() < block.size()) {
    error = EIO;
    return false;
  }
  std::memcpy(block.data(), standInBytes_.data(), block.size());
  return true;
}

bool DriveHandle::Control(unsigned long request, void* argument, int& error) {
  if (fd_ < 0) {
    error = EBADF;
    return false;
  }
  // On failure errno is copied at once, before anything else can change it.
  if (ioctl(fd_, request, argument) != 0) {
    error = errno;
    return false;
  }
  return true;
}

bool DriveHandle::ReadIdentity(IdentifyBlock& block, int& error) {
  if (standIn_) return StandInAnswer(block, error);
  // The kernel hands the words over in host order.
  unsigned short words[256] = {};
  if (!Control(HDIO_GET_IDENTITY, words, error)) return false;
  // Word i goes out low byte first at 2i and high byte at 2i+1, whatever the host order; 0x4142
  // becomes 0x42, 0x41.
  for (size_t i = 0; i < 256; ++i) {
    block[2 * i] = static_cast<unsigned char>(words[i] & 0xFF);
    block[2 * i + 1] = static_cast<unsigned char>(words[i] >> 8);
  }
  return true;
}

bool DriveHandle::PassThroughVersion(int& version, int& error) {
  if (standIn_) {
    // A file-backed device reports a fixed version number without an ioctl and always succeeds.
    version = 30536;
    return true;
  }
  return Control(SG_GET_VERSION_NUM, &version, error);
}

bool DriveHandle::PassThroughIdentify(unsigned char command, IdentifyBlock& block, int& error) {
  if (standIn_) return StandInAnswer(block, error);
  // ATA PASS-THROUGH (16): PIO data-in, transfer length in the sector count, counted in blocks.
  unsigned char cdb[16] = {0x85, 4 << 1, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, command, 0};
  unsigned char sense[32] = {};
  // Zeroed first, so bytes the device does not send stay zero.
  block.fill(0);
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.cmd_len = sizeof cdb;
  io.mx_sb_len = sizeof sense;
  io.dxfer_len = static_cast<unsigned>(block.size());
  io.dxferp = block.data();
  io.cmdp = cdb;
  io.sbp = sense;
  io.timeout = kPassThroughTimeoutMs;
  if (!Control(SG_IO, &io, error)) return false;
  // A successful ioctl only means the request was delivered. The info flags, SCSI status and host
  // status must also be clear, else the call fails with EIO.
  if ((io.info & SG_INFO_OK_MASK) != SG_INFO_OK || io.status != 0 || io.host_status != 0) {
    error = EIO;
    return false;
  }
  return true;
}

DriveQuery::DriveQuery(std::string root) : tree_(std::move(root)) {}

std::vector<std::string> DriveQuery::AtaDevices() const {
  std::vector<std::string> names;
  for (const std::string& name : tree_.ListNames("/dev").value_or(std::vector<std::string>{})) {
    if ((name.compare(0, 2, "hd") == 0 || name.compare(0, 2, "sd") == 0) &&
        AllOf(name, 2, IsLowerAscii)) {
      names.push_back(name);
    }
  }
  SortByKernelOrder(names, {"hd", "sd"});
  for (std::string& name : names) name = "/dev/" + name;
  return names;
}

DriveHandle DriveQuery::Open(const std::string& devicePath, bool forWriting) const {
  DriveHandle handle;
  const std::string path = tree_.PathOf(devicePath);
  struct stat st;
  // Only below a root other than "/" is a regular file read in place of a device. A file that
  // cannot be read reports EACCES, while a short one still opens and fails later in StandInAnswer.
  if (!tree_.IsSystemRoot() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    auto bytes = tree_.ReadText(devicePath, IdentifyBlock().size());
    if (!bytes) {
      handle.openError_ = EACCES;
      return handle;
    }
    handle.standIn_ = true;
    handle.standInBytes_ = std::move(*bytes);
    return handle;
  }
  handle.fd_ =
      open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // The errno of a failed open is kept for OpenError.
  if (handle.fd_ < 0) handle.openError_ = errno;
  return handle;
}

bool DriveQuery::ScsiHostExists(int host, int& error) const {
  return tree_.Exists("/sys/class/scsi_host/host" + std::to_string(host), &error);
}

std::vector<std::string> DriveQuery::GenericDevicesOfHost(int host) const {
  std::vector<std::tuple<unsigned, unsigned, unsigned, size_t, std::string>> found;
  for (const std::string& name :
       tree_.ListNames("/sys/class/scsi_generic").value_or(std::vector<std::string>{})) {
    if (name.compare(0, 2, "sg") != 0 || !AllOf(name, 2, IsDigitAscii)) continue;
    auto target = tree_.LinkTarget("/sys/class/scsi_generic/" + name + "/device");
    if (!target) continue;
    // The device link ends in the SCSI address "host:channel:target:lun".
    unsigned h = 0, c = 0, t = 0, l = 0;
    char tail = 0;
    // Needs exactly four numbers with nothing after them: "0:0:1:0" gives 4, while a trailing
    // character makes sscanf return 5.
    if (std::sscanf(BaseName(*target).c_str(), "%u:%u:%u:%u%c", &h, &c, &t, &l, &tail) != 4)
      continue;
    if (h != static_cast<unsigned>(host)) continue;
    found.emplace_back(c, t, l, name.size(), name);
  }
  // The tuples sort by channel, target and lun, then by name length and name.
  std::sort(found.begin(), found.end());
  std::vector<std::string> devices;
  for (const auto& entry : found) devices.push_back("/dev/" + std::get<4>(entry));
  return devices;
}

std::vector<std::string> DriveQuery::BlockDisks() const {
  static const std::vector<std::string> families = {"hd", "sd", "nvme", "vd", "xvd", "mmcblk"};
  std::vector<std::string> names;
  for (const std::string& name :
       tree_.ListNames("/sys/block").value_or(std::vector<std::string>{})) {
    bool disk = false;
    for (const std::string& family : families) {
      // The name must be longer than its family prefix, so "sd" alone is not a disk. Loop, ram, dm
      // and sr names match no family.
      if (name.size() > family.size() && name.compare(0, family.size(), family) == 0) disk = true;
    }
    // Names that hold boot or rpmb, such as "mmcblk0boot0", are dropped.
    if (name.find("boot") != std::string::npos || name.find("rpmb") != std::string::npos)
      disk = false;
    if (disk) names.push_back(name);
  }
  SortByKernelOrder(names, families);
  return names;
}

bool DriveQuery::Describe(const std::string& disk, DiskDescription& out, int& error) const {
  // Reset first, so a failed call leaves default values.
  out = DiskDescription();
  // Names with '/', "." or ".." are refused so the path cannot leave /sys/block.
  if (disk.empty() || disk.find('/') != std::string::npos || disk == "." || disk == "..") {
    error = EINVAL;
    return false;
  }
  const std::string base = "/sys/block/" + disk;
  // Exists sets error when the disk's folder is missing.
  if (!tree_.Exists(base, &error)) return false;

  // Each text comes from the first source, in this order, that has it.
  const auto udev = tree_.UdevProperties(tree_.BlockDeviceNumber(disk));
  for (const UdevSource& source : kUdevSources) {
    std::string& field = out.*source.field;
    // Escaped keys come first in the table, so the decoded ID_VENDOR_ENC wins over ID_VENDOR when
    // both are present.
    if (field.empty())
      field = source.escaped ? UnescapeHexBytes(Value(udev, source.key)) : Value(udev, source.key);
  }
  const std::string device = base + "/device";
  for (const SysfsSource& source : kDiskSysfsSources)
    FillFrom(out.*source.field, tree_, (source.ofDevice ? device : base) + source.file);
  const std::string controller = NvmeController(disk);
  if (!controller.empty()) {
    const std::string nvme = "/sys/class/nvme/" + controller;
    for (const SysfsSource& source : kNvmeSysfsSources)
      FillFrom(out.*source.field, tree_, nvme + source.file);
  }

  // Used only when udev named no bus. NVMe disks are recognised by their controller, the others by
  // name prefix, with scsi for the rest, such as sd disks.
  if (out.bus.empty()) {
    if (!controller.empty())
      out.bus = "nvme";
    else if (disk.compare(0, 2, "vd") == 0)
      out.bus = "virtio";
    else if (disk.compare(0, 3, "xvd") == 0)
      out.bus = "xen";
    else if (disk.compare(0, 6, "mmcblk") == 0)
      out.bus = "mmc";
    else if (disk.compare(0, 2, "hd") == 0)
      out.bus = "ata";
    else
      out.bus = "scsi";
  }
  uint64_t number = 0;
  // Only values 0 to 31 are taken; anything else leaves deviceType at 0.
  if (ParseUnsigned(tree_.ReadAttribute(device + "/type").value_or(""), number) && number < 32) {
    out.deviceType = static_cast<int>(number);
  }
  out.removable = tree_.ReadAttribute(base + "/removable").value_or("0") == "1";
  // A queue depth above 1 counts as command queueing; a missing file reads as false.
  out.commandQueueing =
      ParseUnsigned(tree_.ReadAttribute(device + "/queue_depth").value_or(""), number) &&
      number > 1;
  // sysfs counts 512-byte sectors whatever the disk's own sector size.
  if (ParseUnsigned(tree_.ReadAttribute(base + "/size").value_or(""), number) &&
      number <= UINT64_MAX / 512) {
    out.haveSize = true;
    out.sizeBytes = number * 512;
  }
  return true;
}

}  // namespace lf
