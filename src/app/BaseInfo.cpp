/*
 * Computes the instance key from the configuration location and builds the working folder from it.
 * BaseInfo then keeps the key, the location and the folder for the rest of the program. Start-up
 * calls ComputeInstanceKey, then MakeWorkDir, then Set, so Set stores again the key that
 * MakeWorkDir already stored.
 */
#include "app/BaseInfo.h"

#include <stdexcept>
#include <string>

#include <wx/filename.h>
#include <wx/log.h>

#include "app/AppMessages.h"
#include "gear/text/ByteText.h"
#include "gear/text/NarrowText.h"
#include "platform/app_paths.h"
#include "platform/digest.h"

using lf::ExecutableBaseName;
using lf::kSha1Size;
using lf::Sha1Digest;
using lf::UserDataDir;

wxString BaseInfo::ComputeInstanceKey(const wxString& configUrl) {
  // Falling back to UTF-8, no location hashes as an empty string.
  const std::string narrow = lf::narrow_text::ForService(configUrl);
  unsigned char digest[kSha1Size];
  if (!Sha1Digest(narrow.data(), narrow.size(), digest)) throw std::runtime_error(app_messages::kInstanceKeyFailed);
  // ToHex writes the digest bytes as hex digits, and hex digits are ASCII, so FromAscii loses
  // nothing.
  return wxString::FromAscii(lf::byte_text::ToHex(digest, sizeof digest).c_str());
}

wxString BaseInfo::MakeWorkDir(const wxString& instanceKey) {
  const wxString sep = wxFileName::GetPathSeparator();
  wxString dir = wxString::FromUTF8(UserDataDir()) + sep + "QUORVA" + sep +
                 wxString::FromUTF8(ExecutableBaseName()) + sep + instanceKey + sep;
  {
    wxLogNull quiet;  // no log is open yet, and the GUI log target would show a box
    wxFileName::Mkdir(dir, 0777, wxPATH_MKDIR_FULL);
  }
  // The key is stored even when Mkdir failed, because the returned path is still used for the log
  // and the resume record.
  instanceKey_ = instanceKey;
  return dir;
}

void BaseInfo::Set(const wxString& instanceKey, const wxString& configUrl,
                   const wxString& workDir) {
  instanceKey_ = instanceKey;
  configUrl_ = configUrl;
  workDir_ = workDir;
}
