// Reading the machine's own description files (/dev, /sys, /run, /proc) below a root folder.
// Production reads below "/"; tests point the root at a fixture tree. Every read is bounded,
// and a missing or unreadable file is an empty answer, never an error that escapes.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lf {

class SystemTree {
 public:
  static constexpr size_t kTextLimit = 1 << 20;

  // An empty root means "/".
  explicit SystemTree(std::string root = "/");

  const std::string& Root() const { return root_; }
  // True when the root is the real file system root. Stand-ins for devices (regular files
  // in place of device nodes) are honoured only when this is false.
  bool IsSystemRoot() const { return systemRoot_; }

  // `systemPath` is an absolute path as the system sees it ("/sys/block").
  std::string PathOf(const std::string& systemPath) const;

  // A regular file's bytes, at most `limit`; nullopt when it is missing, unreadable or not a
  // regular file (a device or a pipe is never read).
  std::optional<std::string> ReadText(const std::string& systemPath,
                                      size_t limit = kTextLimit) const;
  // A one-value attribute file (sysfs style): its text with trailing white space cut.
  std::optional<std::string> ReadAttribute(const std::string& systemPath) const;
  // Entry names of a folder, sorted, without "." and ".."; nullopt when it cannot be listed.
  std::optional<std::vector<std::string>> ListNames(const std::string& systemFolder) const;
  // The text of a symbolic link; nullopt when the path is not a link.
  std::optional<std::string> LinkTarget(const std::string& systemPath) const;
  // Whether the path exists (without following a final link); `error` gets errno when not.
  bool Exists(const std::string& systemPath, int* error = nullptr) const;
  // The "E:" properties of a block device in the udev database, by its "major:minor" number
  // (/run/udev/data/b8:0); empty when it has no entry.
  std::map<std::string, std::string> UdevProperties(const std::string& deviceNumber) const;
  // The "major:minor" number of a block device name from /sys/class/block; empty if unknown.
  std::string BlockDeviceNumber(const std::string& name) const;

 private:
  std::string root_;
  bool systemRoot_ = true;
};

// The last component of a path ("../../sda1" gives "sda1").
std::string BaseName(const std::string& path);
// Replaces every "\xNN" escape (as udev writes blanks and unsafe bytes) by its byte.
std::string UnescapeHexBytes(const std::string& text);

}  // namespace lf
