// The URL preparation every request goes through. Its result is plain ASCII without blanks or
// control characters, and preparing it again changes nothing.
#include <string>

#include "FuzzSupport.h"
#include "download/CURLer.h"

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
    std::fprintf(stderr, "preparing again changed the URL:\n%s\n%s\n", prepared.c_str(), again.c_str());
    std::abort();
  }
  return 0;
}
