// The URL preparation every request goes through. Its result is plain ASCII without blanks or
// control characters, and preparing it again changes nothing. The local name taken from a URL,
// when the system allows it, names a file directly inside the download folder.
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "download/CURLer.h"
#include "download/UrlFileName.h"
#include "platform/file_names.h"

using lf::UrlFileName;
using lf::IsAllowedFileName;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Start();
  const std::string prepared = CURLer::PrepareUrl(fuzz::Text(data, size));
  for (const char c : prepared) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f) {
      std::fprintf(stderr, "prepared URL holds byte 0x%02x: %s\n", byte, prepared.c_str());
      std::abort();
    }
  }
  const std::string again = CURLer::PrepareUrl(wxString::FromUTF8(prepared));
  if (again != prepared) {
    std::fprintf(stderr, "preparing again changed the URL:\n%s\n%s\n", prepared.c_str(),
                 again.c_str());
    std::abort();
  }
  const wxString name = UrlFileName(fuzz::Text(data, size));
  const std::string utf8(name.utf8_str().data(), name.utf8_str().length());
  if (IsAllowedFileName(utf8)) {
    const std::filesystem::path folder("/d");
    if ((folder / utf8).lexically_normal().parent_path() != folder) {
      std::fprintf(stderr, "allowed name leaves the folder: %s\n", utf8.c_str());
      std::abort();
    }
  }
  return 0;
}
