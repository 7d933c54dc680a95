// The Windows program's resources as the system reads them from the built file: the manifest
// (administrator rights, common controls 6, the supported systems, no DPI awareness), the
// version information, and the icon the shell shows first. Both the player's program and the
// one the tests run carry them.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "WideText.h"

using test_support::ReadFileText;
using test_support::Utf8FromWide;
using test_support::WideFromUtf8;

namespace {

// The resource types by number: the headers' names follow the UNICODE setting.
const LPCWSTR kIcon = MAKEINTRESOURCEW(3);
const LPCWSTR kVersion = MAKEINTRESOURCEW(16);
const LPCWSTR kIconGroup = MAKEINTRESOURCEW(14);
const LPCWSTR kManifest = MAKEINTRESOURCEW(24);

struct Program {
  const char* name;
  std::string path;
};

std::vector<Program> Programs() {
  std::vector<Program> programs = {{"lanternfly_under_test", LF_PROGRAM_UNDER_TEST}};
  if (*LF_PLAYER_PROGRAM) programs.push_back({"lanternfly", LF_PLAYER_PROGRAM});
  return programs;
}

// The program's file loaded for its resources only; released with the object.
class ResourceFile {
 public:
  explicit ResourceFile(const std::string& path)
      : module_(LoadLibraryExW(WideFromUtf8(path).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceFile() {
    if (module_) FreeLibrary(module_);
  }
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;

  bool Loaded() const { return module_ != nullptr; }

  std::string Bytes(LPCWSTR name, LPCWSTR type) const {
    HRSRC found = FindResourceW(module_, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    return data ? std::string(static_cast<const char*>(data), SizeofResource(module_, found))
                : std::string();
  }

  // The names of the icon groups in the order the shell takes the first from.
  std::vector<std::wstring> IconGroups() const {
    std::vector<std::wstring> names;
    EnumResourceNamesW(module_, kIconGroup, AddName, reinterpret_cast<LONG_PTR>(&names));
    return names;
  }

 private:
  static BOOL CALLBACK AddName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
    reinterpret_cast<std::vector<std::wstring>*>(names)->push_back(
        IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name))
                             : std::wstring(name));
    return TRUE;
  }

  HMODULE module_;
};

// The little-endian number of `width` bytes at `at`; 0 past the end.
unsigned Little(const std::string& bytes, size_t at, size_t width) {
  unsigned value = 0;
  for (size_t i = width; i-- > 0;)
    value = value << 8 | (at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0);
  return value;
}

// One string of the version information's US English, Unicode table.
std::string VersionString(const std::string& versionInfo, const wchar_t* key) {
  std::string copy = versionInfo;  // VerQueryValueW wants memory it may write to
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
  if (!VerQueryValueW(copy.data(), path.c_str(), &value, &length) || length == 0) return {};
  return Utf8FromWide(static_cast<const wchar_t*>(value));
}

TEST(ProgramResourcesTest, TheManifestAsksForAdministratorRightsAndCommonControlsSix) {
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    const ResourceFile file(program.path);
    ASSERT_TRUE(file.Loaded()) << program.path;
    const std::string manifest = file.Bytes(MAKEINTRESOURCEW(1), kManifest);
    ASSERT_FALSE(manifest.empty()) << "the process manifest is resource 1";
    for (const char* part :
         {"<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>",
          "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
          "publicKeyToken=\"6595b64144ccf1df\"",
          "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",
          "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>", ">false</dpiAware>"})
      EXPECT_NE(manifest.find(part), std::string::npos) << part << "\n" << manifest;
    EXPECT_EQ(manifest.find("asInvoker"), std::string::npos) << "the toolkit's own manifest";
  }
}

TEST(ProgramResourcesTest, TheVersionInformationNamesTheProductAndItsVersion) {
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    const ResourceFile file(program.path);
    ASSERT_TRUE(file.Loaded()) << program.path;
    const std::string info = file.Bytes(MAKEINTRESOURCEW(1), kVersion);
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(VersionString(info, L"ProductName"), "lanternfly");
    EXPECT_EQ(VersionString(info, L"ProductVersion"), LF_PROJECT_VERSION);
    EXPECT_EQ(VersionString(info, L"FileVersion"), LF_PROJECT_VERSION);
    EXPECT_EQ(VersionString(info, L"OriginalFilename"), std::string(program.name) + ".exe");

    std::string copy = info;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const std::string numbers = std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwProductVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwProductVersionLS)) + "." +
                                std::to_string(LOWORD(fixed->dwProductVersionLS));
    EXPECT_EQ(numbers.rfind(LF_PROJECT_VERSION, 0), 0u) << numbers;
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  }
}

// Each picture of the first icon group is one of resources/pictures/icon.ico, byte for byte.
TEST(ProgramResourcesTest, TheShellShowsTheProgramsOwnIcon) {
  const std::string ico = ReadFileText(std::string(LF_SOURCE_DIR) + "/resources/pictures/icon.ico");
  ASSERT_GE(ico.size(), 6u);
  const unsigned count = Little(ico, 4, 2);
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    const ResourceFile file(program.path);
    ASSERT_TRUE(file.Loaded()) << program.path;
    const std::vector<std::wstring> groups = file.IconGroups();
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(Utf8FromWide(groups.front()), "LANTERNFLY");
    const std::string group = file.Bytes(groups.front().c_str(), kIconGroup);
    ASSERT_EQ(group.size(), 6 + 14 * size_t(count)) << "one entry per picture of the file";
    for (unsigned i = 0; i < count; ++i) {
      // The file's directory entry is 16 bytes and ends in the picture's offset; the group's
      // is 14 and ends in the id of the picture's own resource.
      const size_t inFile = 6 + 16 * size_t(i), inGroup = 6 + 14 * size_t(i);
      EXPECT_EQ(group.substr(inGroup, 12), ico.substr(inFile, 12)) << "entry " << i;
      const unsigned size = Little(ico, inFile + 8, 4), offset = Little(ico, inFile + 12, 4);
      const unsigned id = Little(group, inGroup + 12, 2);
      EXPECT_TRUE(file.Bytes(MAKEINTRESOURCEW(id), kIcon) == ico.substr(offset, size))
          << "picture " << i;
    }
  }
}

}  // namespace
