// The mounted volumes of the machine: the mount table in its order, and for a mounted block
// device its file-system type, label and a 32-bit volume serial number taken from its UUID.
// Read without privileges from the mount table, /dev/disk/by-uuid and by-label and the udev
// database, all below a SystemTree root.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_tree.h"

namespace lf {

struct MountEntry {
  std::string device;  // the mounted source, a path under /dev
  std::string mountPoint;
  std::string fileSystem;
};

struct VolumeInfo {
  std::string label;  // empty when the volume has none
  std::string fileSystem;
  uint32_t serial = 0;
};

class VolumeQuery {
 public:
  explicit VolumeQuery(std::string root = "/");

  // Mounts of block devices (sources under /dev/), in mount-table order, from
  // /proc/self/mounts or else /proc/mounts; nullopt when neither can be read.
  std::optional<std::vector<MountEntry>> Mounts() const;
  // False when the volume's UUID cannot be found or is not hexadecimal.
  bool Describe(const MountEntry& mount, VolumeInfo& out) const;

 private:
  SystemTree tree_;
};

// The volume serial of a UUID text: its last eight hexadecimal digits, dashes ignored (so a
// FAT "1A2B-3C4D" and the low half of an NTFS serial read as elsewhere). False when the text
// holds no digit or anything but hexadecimal digits and dashes.
bool VolumeSerialFromUuid(const std::string& uuid, uint32_t& serial);

}  // namespace lf
