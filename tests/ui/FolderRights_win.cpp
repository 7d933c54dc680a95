/*
 * Denies the Everyone group the rights to add files and subfolders by merging a deny entry into
 * the folder's existing access list, and removes that entry again to give the rights back.
 * MakeFolderRefuseFiles then checks the denial with a probe that CREATE_NEW must fail to make;
 * FILE_FLAG_DELETE_ON_CLOSE removes the probe when its handle closes. If the probe could be made,
 * the denial is revoked at once and false is returned.
 */
#include <windows.h>
#include <aclapi.h>

#include <filesystem>

#include "FolderRights.h"

namespace ui_test {

namespace {

std::wstring Wide(const std::string& path) { return std::filesystem::u8path(path).wstring(); }

// Everyone: denied (or, on the way back, no longer denied) the making of files and folders.
bool SetDenial(const std::string& folder, ACCESS_MODE mode) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
    return false;
  EXPLICIT_ACCESSW entry{};
  entry.grfAccessPermissions = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
  entry.grfAccessMode = mode;
  // The entry applies to this folder alone; nothing beneath it inherits the denial.
  entry.grfInheritance = NO_INHERITANCE;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  entry.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  std::wstring path = Wide(folder);
  PACL old = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  bool done = false;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &old, nullptr, &descriptor) == ERROR_SUCCESS) {
    PACL changed = nullptr;
    // The new list is the old one plus this entry: DENY_ACCESS adds a deny entry, while
    // REVOKE_ACCESS drops the explicit entries for Everyone, which undoes the denial.
    if (SetEntriesInAclW(1, &entry, old, &changed) == ERROR_SUCCESS) {
      done = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, changed, nullptr) == ERROR_SUCCESS;
      LocalFree(changed);
    }
    // old points into descriptor, so the descriptor is freed only after the merged list has been
    // built from it.
    LocalFree(descriptor);
  }
  FreeSid(everyone);
  return done;
}

}  // namespace

bool MakeFolderRefuseFiles(const std::string& folder) {
  std::filesystem::create_directories(std::filesystem::u8path(folder));
  if (!SetDenial(folder, DENY_ACCESS)) return false;
  const std::wstring probe = Wide(folder) + L"\\probe";
  const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return true;
  CloseHandle(file);
  LetFolderTakeFiles(folder);
  return false;
}

void LetFolderTakeFiles(const std::string& folder) { SetDenial(folder, REVOKE_ACCESS); }

}  // namespace ui_test
