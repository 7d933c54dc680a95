// The report public key: the input as a key blob imported by the cipher, and as the base64
// text of the build settings that the envelope decodes and imports. A key that is taken must
// then seal a message.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "report/CCryptoAPIHelper.h"
#include "report/ReportEnvelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Start();

  CCryptoAPIHelper crypto(CCryptoAPIHelper::kOptionMayCreateContainer);
  crypto.SetReportSink([](const wxString&) {});
  if (crypto.AcquireContext("LFFuzzKey") && crypto.ImportKey(data, size)) {
    const unsigned char messageKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<unsigned char> wrapped;
    crypto.EncryptWithImportedKey(messageKey, sizeof messageKey, wrapped);
  }

  const std::string text(reinterpret_cast<const char*>(data), size);
  BuildSettings settings = GetBuildSettings();
  settings.reportPublicKey = text.c_str();
  ReportEnvelope envelope(settings);
  if (envelope.InitReportKey() != 0) {
    std::string sealed;
    envelope.EncryptReport("{\"Seed\" : {}}\n", sealed);
  }
  return 0;
}
