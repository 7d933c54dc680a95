#include "install/ExtractFolder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "install/UncompressMessages.h"
#include "platform/unique_fd.h"

namespace lf {

using lf::UniqueFd;

namespace msg = uncompress_messages;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// As many links as the kernel follows in one path lookup.
constexpr int kMaxLinks = 40;

std::deque<std::string> SplitTarget(const std::string& target) {
  std::deque<std::string> segments;
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    if (end == std::string::npos) end = target.size();
    segments.push_back(target.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// Removes a file or link at `name` so that something new can take the name; folders stay.
bool MakeRoom(int folder, const std::string& name) {
  return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
}

}  // namespace

struct ExtractFolder::State {
  explicit State(const std::string& path)
      : root(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

  // An owned descriptor of an existing folder, links not followed; -1 when there is none.
  UniqueFd OpenExisting(const std::vector<std::string>& segments) const;
  bool StaysInside(std::vector<std::string> resolved, const std::string& target) const;

  UniqueFd root;
  UniqueFd last;
  std::string lastKey;
  int active = -1;  // the folder Open made current: root or last
};

ExtractFolder::ExtractFolder(const std::string& path) : state_(std::make_unique<State>(path)) {}

ExtractFolder::~ExtractFolder() = default;

bool ExtractFolder::IsOpen() const { return state_->root.Get() >= 0; }

bool ExtractFolder::Open(const std::vector<std::string>& segments) {
  State& s = *state_;
  s.active = -1;
  if (s.root.Get() < 0) {
    errno = EBADF;
    return false;
  }
  if (segments.empty()) {
    s.active = s.root.Get();
    return true;
  }
  std::string key;
  for (const std::string& segment : segments) key += segment + '/';
  if (s.last.Get() >= 0 && key == s.lastKey) {
    s.active = s.last.Get();
    return true;
  }
  s.last.Reset();
  s.lastKey.clear();
  int parent = s.root.Get();
  UniqueFd current;
  for (const std::string& segment : segments) {
    if (::mkdirat(parent, segment.c_str(), 0777) != 0 && errno != EEXIST) return false;
    const int fd = ::openat(parent, segment.c_str(), kFolderFlags);
    if (fd < 0) return false;
    current.Reset(fd);
    parent = fd;
  }
  s.last = std::move(current);
  s.lastKey = key;
  s.active = s.last.Get();
  return true;
}

int ExtractFolder::OpenNewFile(const std::string& name, unsigned mode) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  const int folder = state_->active;
  int fd = ::openat(folder, name.c_str(), kFlags, static_cast<mode_t>(mode));
  if (fd < 0 && errno == EEXIST && MakeRoom(folder, name)) {
    fd = ::openat(folder, name.c_str(), kFlags, static_cast<mode_t>(mode));
  }
  return fd;
}

void ExtractFolder::RemoveFile(const std::string& name) {
  ::unlinkat(state_->active, name.c_str(), 0);
}

std::string ExtractFolder::FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

UniqueFd ExtractFolder::State::OpenExisting(const std::vector<std::string>& segments) const {
  UniqueFd current(::fcntl(root.Get(), F_DUPFD_CLOEXEC, 0));
  for (const std::string& segment : segments) {
    if (current.Get() < 0) break;
    current.Reset(::openat(current.Get(), segment.c_str(), kFolderFlags));
  }
  return current;
}

// Walks the target from the link's folder as the kernel will, segment by segment, replacing
// each link met on the way by its own target. A segment that is not a folder yet may become
// one later, or a link made by a later entry, so no ".." may follow it: the walk could then
// climb out of where it seemed to be.
bool ExtractFolder::State::StaysInside(std::vector<std::string> resolved,
                                       const std::string& target) const {
  std::deque<std::string> pending = SplitTarget(target);
  int links = 0;
  bool settled = true;  // every segment so far is a folder or a link that is there now
  while (!pending.empty()) {
    const std::string segment = std::move(pending.front());
    pending.pop_front();
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (resolved.empty() || !settled) return false;
      resolved.pop_back();
      continue;
    }
    const UniqueFd parent = settled ? OpenExisting(resolved) : UniqueFd();
    resolved.push_back(segment);
    struct stat info {};
    if (parent.Get() < 0 ||
        ::fstatat(parent.Get(), segment.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      settled = false;
      continue;
    }
    if (S_ISDIR(info.st_mode)) continue;
    if (!S_ISLNK(info.st_mode)) {
      settled = false;
      continue;
    }
    char buffer[PATH_MAX];
    const ssize_t n = ::readlinkat(parent.Get(), segment.c_str(), buffer, sizeof buffer);
    if (++links > kMaxLinks || n <= 0 || static_cast<size_t>(n) >= sizeof buffer ||
        buffer[0] == '/') {
      return false;
    }
    resolved.pop_back();
    std::deque<std::string> inner = SplitTarget(std::string(buffer, static_cast<size_t>(n)));
    pending.insert(pending.begin(), inner.begin(), inner.end());
  }
  return true;
}

std::string ExtractFolder::CreateLink(const std::vector<std::string>& segments,
                                      const std::string& name, const std::string& target) {
  if (target.empty()) return msg::kWhyLinkEmpty;
  if (target[0] == '/') return msg::kWhyLinkAbsolute;
  if (target.find('\0') != std::string::npos) return msg::kWhyLinkZeroByte;
  if (!state_->StaysInside(segments, target)) return msg::kWhyLinkEscapes;
  if (!Open(segments)) return std::strerror(errno);
  const int folder = state_->active;
  if (::symlinkat(target.c_str(), folder, name.c_str()) == 0) return {};
  if (errno == EEXIST) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
      return msg::kWhyLinkFolderInTheWay;
    }
    if (MakeRoom(folder, name) && ::symlinkat(target.c_str(), folder, name.c_str()) == 0) return {};
  }
  return std::strerror(errno);
}

void ExtractFolder::RestrictMode(const std::vector<std::string>& segments, unsigned mode) {
  const UniqueFd folder = state_->OpenExisting(segments);
  struct stat info {};
  if (folder.Get() < 0 || ::fstat(folder.Get(), &info) != 0) return;
  const mode_t now = info.st_mode & 07777;
  const mode_t wanted = (now & 07000) | (now & ((mode & 0777) | S_IRWXU));
  if (wanted != now) ::fchmod(folder.Get(), wanted);
}

}  // namespace lf
