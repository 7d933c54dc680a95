// Questions put to the machine's disks: the 512-byte ATA IDENTIFY answer of a disk (which
// needs the rights to open the device; without them nothing answers), and the descriptive
// texts of a disk that any user may read (the udev database and sysfs).
//
// Every path is looked up below a SystemTree root. Below a root other than "/", a regular file
// in place of a device node stands for the device: its first 512 bytes are the device's
// IDENTIFY answer, and a shorter file is a device whose query fails. Tests use this; production
// reads below "/" and only ever talks to real devices there.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system_tree.h"

namespace lf {

using IdentifyBlock = std::array<unsigned char, 512>;

// An opened disk or SCSI generic device; closed when destroyed. Calls fail with an errno value.
class DriveHandle {
 public:
  DriveHandle() = default;
  ~DriveHandle();
  DriveHandle(DriveHandle&& other) noexcept;
  DriveHandle& operator=(DriveHandle&& other) noexcept;
  DriveHandle(const DriveHandle&) = delete;
  DriveHandle& operator=(const DriveHandle&) = delete;

  bool IsOpen() const { return fd_ >= 0 || standIn_; }
  int OpenError() const { return openError_; }
  // The descriptor number, for traces (-1 for a stand-in).
  int Number() const { return fd_; }

  // The kernel's copy of the IDENTIFY answer (HDIO_GET_IDENTITY), in ATA byte order.
  bool ReadIdentity(IdentifyBlock& block, int& error);
  // Whether the device takes SCSI generic requests (SG_GET_VERSION_NUM).
  bool PassThroughVersion(int& version, int& error);
  // An ATA command with one 512-byte block of data in, sent through ATA PASS-THROUGH (16)
  // with SG_IO (0xEC: IDENTIFY DEVICE).
  bool PassThroughIdentify(unsigned char command, IdentifyBlock& block, int& error);

 private:
  friend class DriveQuery;
  bool StandInAnswer(IdentifyBlock& block, int& error) const;
  // One device request; false with errno (EBADF when nothing is open).
  bool Control(unsigned long request, void* argument, int& error);

  int fd_ = -1;
  int openError_ = 0;
  bool standIn_ = false;
  std::string standInBytes_;
};

// What an unprivileged user can learn about one disk. Texts are raw bytes as found.
struct DiskDescription {
  std::string vendor;
  std::string product;
  std::string revision;
  std::string serial;
  std::string bus;     // "ata", "scsi", "usb", "nvme", "virtio", ... or empty
  int deviceType = 0;  // SCSI peripheral type; 0 is a direct-access disk
  bool removable = false;
  bool commandQueueing = false;
  bool haveSize = false;
  uint64_t sizeBytes = 0;
};

class DriveQuery {
 public:
  explicit DriveQuery(std::string root = "/");

  // Whole-disk nodes /dev/hd* then /dev/sd*, in kernel order ("sdz" before "sdaa"), as
  // system paths.
  std::vector<std::string> AtaDevices() const;
  // Opens a device path (a system path); read-only, or read-write for pass-through requests.
  DriveHandle Open(const std::string& devicePath, bool forWriting) const;

  // Whether SCSI host (controller) `host` exists; `error` gets errno when not.
  bool ScsiHostExists(int host, int& error) const;
  // The SCSI generic nodes (/dev/sgN) of the devices on `host`, ordered by channel, target, lun.
  std::vector<std::string> GenericDevicesOfHost(int host) const;

  // Disk names in /sys/block (sd, hd, nvme, vd, xvd, mmcblk; no loop, ram, dm or optical
  // devices), in kernel order.
  std::vector<std::string> BlockDisks() const;
  // Reads the udev database first and sysfs for what it lacks. False (with errno) when the
  // disk is not there.
  bool Describe(const std::string& disk, DiskDescription& out, int& error) const;

 private:
  SystemTree tree_;
};

}  // namespace lf
