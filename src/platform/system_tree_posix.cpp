/*
 * Reads below a SystemTree root by prefixing each system path with the root, unless the root is
 * "/". ReadText opens non-blocking, refuses anything but a regular file and reads at most its
 * limit. ReadAttribute, UdevProperties and BlockDeviceNumber build on it, and failures come back
 * as nullopt or empty results.
 */
#include "platform/system_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "gear/text/ByteText.h"

namespace lf {

// Trailing slashes are cut ("/fix/" gives "/fix") so PathOf can append absolute paths; realpath
// lets a root such as "/tmp/.." still count as the system root.
SystemTree::SystemTree(std::string root) : root_(std::move(root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  if (root_.empty()) root_ = "/";
  char resolved[PATH_MAX];
  if (realpath(root_.c_str(), resolved)) {
    systemRoot_ = std::string(resolved) == "/";
  } else {
    systemRoot_ = root_ == "/";
  }
}

std::string SystemTree::PathOf(const std::string& systemPath) const {
  if (root_ == "/") return systemPath;
  return root_ + systemPath;
}

std::optional<std::string> SystemTree::ReadText(const std::string& systemPath, size_t limit) const {
  const std::string path = PathOf(systemPath);
  // O_NONBLOCK keeps the open from hanging on a FIFO or device before fstat rejects it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::string text;
  char chunk[4096];
  while (text.size() < limit) {
    // Each read asks for no more than what remains of the limit, so the text never exceeds it; a
    // longer file is cut without notice.
    size_t want = std::min(sizeof chunk, limit - text.size());
    ssize_t got = read(fd, chunk, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return text;
}

std::optional<std::string> SystemTree::ReadAttribute(const std::string& systemPath) const {
  auto text = ReadText(systemPath, 64 * 1024);
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' ' ||
                            text->back() == '\t')) {
    text->pop_back();
  }
  return text;
}

std::optional<std::vector<std::string>> SystemTree::ListNames(
    const std::string& systemFolder) const {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(PathOf(systemFolder).c_str()), closedir);
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> SystemTree::LinkTarget(const std::string& systemPath) const {
  char target[PATH_MAX];
  ssize_t n = readlink(PathOf(systemPath).c_str(), target, sizeof target - 1);
  if (n < 0) return std::nullopt;
  return std::string(target, static_cast<size_t>(n));
}

bool SystemTree::Exists(const std::string& systemPath, int* error) const {
  struct stat st;
  if (lstat(PathOf(systemPath).c_str(), &st) == 0) return true;
  if (error) *error = errno;
  return false;
}

std::map<std::string, std::string> SystemTree::UdevProperties(
    const std::string& deviceNumber) const {
  std::map<std::string, std::string> properties;
  // An empty number or one holding '/' could name some other file, so it yields no properties.
  if (deviceNumber.empty() || deviceNumber.find('/') != std::string::npos) return properties;
  auto text = ReadText("/run/udev/data/b" + deviceNumber, 256 * 1024);
  if (!text) return properties;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    // The line "E:ID_FS_TYPE=ext4" gives key "ID_FS_TYPE" and value "ext4"; other kinds of line,
    // or an "E:" line with no '=', are skipped, and a repeated key keeps its first value.
    if (end - start > 2 && text->compare(start, 2, "E:") == 0) {
      size_t eq = text->find('=', start + 2);
      if (eq != std::string::npos && eq < end) {
        properties.emplace(text->substr(start + 2, eq - start - 2),
                           text->substr(eq + 1, end - eq - 1));
      }
    }
    start = end + 1;
  }
  return properties;
}

std::string SystemTree::BlockDeviceNumber(const std::string& name) const {
  // A name with '/' or a dot entry could reach outside /sys/class/block.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
  auto number = ReadAttribute("/sys/class/block/" + name + "/dev");
  if (!number) number = ReadAttribute("/sys/block/" + name + "/dev");
  if (!number) return {};
  unsigned major = 0, minor = 0;
  char tail = 0;
  // Exactly two conversions are required: "8:0" passes, since ReadAttribute already cut the line
  // feed, while "8:0x" fills the trailing char, gives three and is rejected.
  if (std::sscanf(number->c_str(), "%u:%u%c", &major, &minor, &tail) != 2) return {};
  return std::to_string(major) + ":" + std::to_string(minor);
}

std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Trailing slashes are dropped first, so "/sys/block/" gives "block"; "/" itself gives an empty
  // name.
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string UnescapeHexBytes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs all four characters with two hex digits: "a\x20b" gives "a b", while a short
    // or malformed "\x2" is copied as it stands.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        lf::byte_text::HexValue(text[i + 2]) >= 0 && lf::byte_text::HexValue(text[i + 3]) >= 0) {
      out.push_back(static_cast<char>(lf::byte_text::HexValue(text[i + 2]) * 16 +
                                      lf::byte_text::HexValue(text[i + 3])));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace lf
