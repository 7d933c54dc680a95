// The resume record, loaded from a file, then checked as start-up checks it. Whatever it says,
// every local path it hands out must lie directly inside its download folder.
#include <stdexcept>

#include "FuzzSupport.h"
#include "config/ResumerInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Start();
  const std::filesystem::path path = fuzz::ScratchFolder() / "resumer.xml";
  fuzz::WriteFile(path, data, size);

  ResumerInfo record;
  try {
    record = ResumerInfo::Load(wxString(path.string()));
  } catch (const std::runtime_error&) {
    return 0;
  }
  const wxString folder = wxString((fuzz::ScratchFolder() / "download").string());
  record.SetDownloadDir(folder);
  for (const ResumeEntry& entry : record.GetEntries()) {
    const wxString& local = entry.GetLocalPath();
    const wxString name = local.Mid(folder.length() + 1);
    if (!local.StartsWith(folder + "/") || name.empty() || name == "." || name == ".." ||
        name.find('/') != wxString::npos) {
      std::fprintf(stderr, "local path outside the download folder: %s\n",
                   static_cast<const char*>(local.utf8_str()));
      std::abort();
    }
    record.FindByUrl(entry.GetUrl());
  }
  // The start-up check against a configuration that lists the same files.
  FileList files;
  for (const ResumeEntry& entry : record.GetEntries()) {
    files.push_back({entry.GetGroup(), entry.GetUrl(), entry.GetHash(), entry.GetId()});
  }
  ResumerInfo::Check(files, wxString(path.string()));
  return 0;
}
