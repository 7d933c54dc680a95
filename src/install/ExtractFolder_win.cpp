#include "install/ExtractFolder.h"

// The status codes come from ntstatus.h; windows.h must not define its own few of them.
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS
#include <ntstatus.h>
#include <winternl.h>
#include <io.h>

#include <cerrno>

#include "install/UncompressMessages.h"
#include "platform/file_access_win.h"

namespace lf {

namespace {

// The native call that opens a name relative to a folder handle, as openat does: no path is
// put together and parsed again, so nothing above the handle (a renamed folder, a junction
// made since) changes where the name lands, and no path length limit applies below the root.
// Names are matched without regard to case, as the Windows file systems do.
NTSTATUS OpenIn(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG disposition,
                ULONG options, ULONG share, HANDLE* handle) {
  if (name.size() > 0x7FFF) return STATUS_OBJECT_NAME_INVALID;
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  *handle = nullptr;
  return NtCreateFile(handle, access | SYNCHRONIZE, &attributes, &io, nullptr,
                      FILE_ATTRIBUTE_NORMAL, share, disposition,
                      options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

int ErrnoOfStatus(NTSTATUS status) {
  if (status == STATUS_FILE_IS_A_DIRECTORY) return EISDIR;
  if (status == STATUS_NOT_A_DIRECTORY) return ENOTDIR;
  return ErrnoOf(RtlNtStatusToDosError(status));
}

bool Fail(NTSTATUS status) {
  errno = ErrnoOfStatus(status);
  return false;
}

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  HANDLE Get() const { return handle_; }
  HANDLE Release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void Reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

// What an open name is. A link is a reparse point that stands for another name (a symbolic
// link, a junction); other reparse points (files kept in the cloud, deduplicated files) are the
// file itself.
struct Kind {
  bool folder = false;
  bool reparse = false;
  bool link = false;
};

Kind KindOf(HANDLE handle) {
  Kind kind;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return kind;
  kind.folder = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  kind.reparse = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  kind.link = kind.reparse && IsReparseTagNameSurrogate(tag.ReparseTag);
  return kind;
}

// The folder `name` in `parent`, made when it is missing. A link there gives ENOTDIR, as on
// Linux, and so does a file.
bool OpenFolderIn(HANDLE parent, const std::wstring& name, Handle* folder) {
  HANDLE handle = nullptr;
  NTSTATUS status = OpenIn(parent, name, kFolderAccess, FILE_OPEN_IF,
                           FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, kShareAll, &handle);
  if (!NT_SUCCESS(status)) return Fail(status);
  Handle opened(handle);
  const Kind kind = KindOf(handle);
  if (kind.link) {
    errno = ENOTDIR;
    return false;
  }
  if (kind.reparse) {
    // Opened again the ordinary way, so that the reparse point's own filter serves it.
    opened.Reset();
    status =
        OpenIn(parent, name, kFolderAccess, FILE_OPEN, FILE_DIRECTORY_FILE, kShareAll, &handle);
    if (!NT_SUCCESS(status)) return Fail(status);
    opened.Reset(handle);
  }
  *folder = std::move(opened);
  return true;
}

bool MarkForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// Removes a file or link at `name` so that something new can take the name; folders stay
// (EISDIR). A link goes, not what it points at. A read-only file is made writable first, as
// Linux removes it whatever its mode.
bool MakeRoom(HANDLE folder, const std::wstring& name) {
  HANDLE handle = nullptr;
  const NTSTATUS status =
      OpenIn(folder, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_OPEN,
             FILE_OPEN_REPARSE_POINT, kShareAll, &handle);
  if (status == STATUS_OBJECT_NAME_NOT_FOUND) return true;
  if (!NT_SUCCESS(status)) return Fail(status);
  const Handle opened(handle);
  const Kind kind = KindOf(handle);
  if (kind.folder && !kind.link) {
    errno = EISDIR;
    return false;
  }
  if (MarkForDeletion(handle)) return true;
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) &&
        MarkForDeletion(handle)) {
      return true;
    }
  }
  errno = ErrnoOf(GetLastError());
  return false;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

struct ExtractFolder::State {
  Handle root;
  Handle last;
  std::string lastKey;
  HANDLE active = nullptr;  // the folder Open made current: root or last
};

ExtractFolder::ExtractFolder(const std::string& path) : state_(std::make_unique<State>()) {
  std::wstring wide;
  if (!WidePath(path, wide)) return;
  const HANDLE root = CreateFileW(wide.c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (root != INVALID_HANDLE_VALUE) state_->root.Reset(root);
}

ExtractFolder::~ExtractFolder() = default;

bool ExtractFolder::IsOpen() const { return state_->root.Get() != nullptr; }

bool ExtractFolder::Open(const std::vector<std::string>& segments) {
  State& s = *state_;
  s.active = nullptr;
  if (s.root.Get() == nullptr) {
    errno = EBADF;
    return false;
  }
  if (segments.empty()) {
    s.active = s.root.Get();
    return true;
  }
  std::string key;
  for (const std::string& segment : segments) key += segment + '/';
  if (s.last.Get() != nullptr && key == s.lastKey) {
    s.active = s.last.Get();
    return true;
  }
  s.last.Reset();
  s.lastKey.clear();
  Handle current;
  for (const std::string& segment : segments) {
    std::wstring name;
    if (!WidePath(segment, name)) return false;
    Handle child;
    if (!OpenFolderIn(current.Get() != nullptr ? current.Get() : s.root.Get(), name, &child)) {
      return false;
    }
    current = std::move(child);
  }
  s.last = std::move(current);
  s.lastKey = key;
  s.active = s.last.Get();
  return true;
}

int ExtractFolder::OpenNewFile(const std::string& name, unsigned /*mode*/) {
  std::wstring wide;
  if (!WidePath(name, wide)) return -1;
  const HANDLE folder = state_->active;
  HANDLE handle = nullptr;
  auto create = [&] {
    return OpenIn(folder, wide, FILE_GENERIC_WRITE, FILE_CREATE, FILE_NON_DIRECTORY_FILE,
                  FILE_SHARE_READ, &handle);
  };
  NTSTATUS status = create();
  if (status == STATUS_OBJECT_NAME_COLLISION) {
    if (!MakeRoom(folder, wide)) return -1;
    status = create();
  }
  if (!NT_SUCCESS(status)) {
    Fail(status);
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

void ExtractFolder::RemoveFile(const std::string& name) {
  std::wstring wide;
  if (WidePath(name, wide)) MakeRoom(state_->active, wide);
}

std::string ExtractFolder::CreateLink(const std::vector<std::string>& /*segments*/,
                                      const std::string& /*name*/, const std::string& /*target*/) {
  return uncompress_messages::kWhyLinkNotMade;
}

void ExtractFolder::RestrictMode(const std::vector<std::string>& /*segments*/, unsigned /*mode*/) {}

std::string ExtractFolder::FolderOf(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && !IsSeparator(path[end - 1])) --end;
  if (end == 0) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  const size_t slash = end - 1;
  // A root keeps its separator: "C:\" is the drive's root, "C:" the drive's current folder.
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

}  // namespace lf
