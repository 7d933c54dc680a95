#include "app/BaseInfo.h"

#include <openssl/sha.h>

#include <string>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "platform/app_paths.h"

wxString BaseInfo::ComputeInstanceKey(const wxString& configUrl) {
  // The narrow form follows the locale; text it cannot hold falls back to UTF-8 so that no
  // location hashes as an empty string.
  wxScopedCharBuffer narrow = configUrl.mb_str();
  if (narrow.length() == 0 && !configUrl.empty()) narrow = configUrl.utf8_str();
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(narrow.data()), narrow.length(), digest);
  static const char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char byte : digest) {
    key += hex[byte >> 4];
    key += hex[byte & 0x0f];
  }
  return wxString::FromAscii(key.c_str());
}

wxString BaseInfo::MakeWorkDir(const wxString& instanceKey) {
  const wxString sep = wxFileName::GetPathSeparator();
  wxString dir = wxString::FromUTF8(UserDataDir()) + sep + "QUORVA" + sep +
                 wxString::FromUTF8(ExecutableBaseName()) + sep + instanceKey + sep;
  {
    wxLogNull quiet;  // no log is open yet, and the GUI log target would show a box
    wxFileName::Mkdir(dir, 0777, wxPATH_MKDIR_FULL);
  }
  instanceKey_ = instanceKey;
  return dir;
}

void BaseInfo::Set(const wxString& instanceKey, const wxString& configUrl, const wxString& workDir) {
  instanceKey_ = instanceKey;
  configUrl_ = configUrl;
  workDir_ = workDir;
}
