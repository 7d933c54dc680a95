/*
 * Reads the mount table and turns a mounted block device into a VolumeInfo. Mounts splits each
 * table line into blank-separated fields and undoes octal escapes. Describe resolves the device to
 * its kernel name and looks for links to it under /dev/disk/by-uuid and by-label. It falls back to
 * the udev database for whatever is missing and derives the serial from the UUID.
 */
#include "platform/volume_query.h"

namespace lf {

namespace {

constexpr size_t kMountTableLimit = 4 << 20;

// The mount table escapes blank, tab, line feed and backslash as three octal digits.
std::string UnescapeOctal(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // An escape needs a backslash and three octal digits: "\040" gives a blank. A backslash among
    // the last three characters, one followed by a non-octal character, or a value above 255 such
    // as "\777" is kept as text.
    if (field[i] == '\\' && i + 3 < field.size()) {
      int value = 0;
      bool octal = true;
      for (size_t k = 1; k <= 3; ++k) {
        char c = field[i + k];
        if (c < '0' || c > '7') octal = false;
        value = value * 8 + (c - '0');
      }
      if (octal && value < 256) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Runs of blanks and tabs separate fields, so no field is ever empty.
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// The name under /dev/disk/by-* whose link points at the device called `deviceName`.
std::string FindLinkTo(const SystemTree& tree, const std::string& folder,
                       const std::string& deviceName) {
  for (const std::string& name : tree.ListNames(folder).value_or(std::vector<std::string>{})) {
    auto target = tree.LinkTarget(folder + "/" + name);
    // Only the last component of the link target is compared, so "../../sda1" matches device
    // "sda1"; the link name is unescaped because udev writes blanks as \x20.
    if (target && BaseName(*target) == deviceName) return UnescapeHexBytes(name);
  }
  return {};
}

}  // namespace

bool VolumeSerialFromUuid(const std::string& uuid, uint32_t& serial) {
  std::string digits;
  for (char c : uuid) {
    if (c == '-') continue;
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
    digits.push_back(c);
  }
  if (digits.empty()) return false;
  // Only the last eight digits count: "1A2B-3C4D" gives 0x1A2B3C4D, a 32-digit UUID gives its
  // final eight, and stoul always stays within 32 bits.
  if (digits.size() > 8) digits.erase(0, digits.size() - 8);
  serial = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
  return true;
}

VolumeQuery::VolumeQuery(std::string root) : tree_(std::move(root)) {}

std::optional<std::vector<MountEntry>> VolumeQuery::Mounts() const {
  auto table = tree_.ReadText("/proc/self/mounts", kMountTableLimit);
  if (!table) table = tree_.ReadText("/proc/mounts", kMountTableLimit);
  if (!table) return std::nullopt;
  std::vector<MountEntry> mounts;
  size_t start = 0;
  while (start < table->size()) {
    size_t end = table->find('\n', start);
    if (end == std::string::npos) end = table->size();
    auto fields = SplitFields(table->substr(start, end - start));
    start = end + 1;
    if (fields.size() < 3) continue;
    MountEntry entry{UnescapeOctal(fields[0]), UnescapeOctal(fields[1]), UnescapeOctal(fields[2])};
    if (entry.device.compare(0, 5, "/dev/") != 0 || entry.device.size() == 5) continue;
    mounts.push_back(std::move(entry));
  }
  return mounts;
}

bool VolumeQuery::Describe(const MountEntry& mount, VolumeInfo& out) const {
  out = VolumeInfo();
  out.fileSystem = mount.fileSystem;
  // Sources such as /dev/mapper/name are links to the kernel's own name (dm-0).
  std::string deviceName = BaseName(mount.device);
  if (auto target = tree_.LinkTarget(mount.device)) deviceName = BaseName(*target);
  if (deviceName.empty() || deviceName == "." || deviceName == "..") return false;

  std::string uuid = FindLinkTo(tree_, "/dev/disk/by-uuid", deviceName);
  out.label = FindLinkTo(tree_, "/dev/disk/by-label", deviceName);
  // The udev database is read only when a by-uuid or by-label link is missing; the encoded label
  // is preferred over the plain one.
  if (uuid.empty() || out.label.empty()) {
    const auto udev = tree_.UdevProperties(tree_.BlockDeviceNumber(deviceName));
    auto value = [&udev](const char* key) {
      auto it = udev.find(key);
      return it == udev.end() ? std::string() : it->second;
    };
    if (uuid.empty()) uuid = value("ID_FS_UUID");
    if (out.label.empty()) out.label = UnescapeHexBytes(value("ID_FS_LABEL_ENC"));
    if (out.label.empty()) out.label = value("ID_FS_LABEL");
  }
  // A volume with no UUID from either source fails here, though its label and file system are
  // already filled in.
  return VolumeSerialFromUuid(uuid, out.serial);
}

}  // namespace lf
