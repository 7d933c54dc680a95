#include "download/DocumentFetch.h"

#include <stdexcept>
#include <string>

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "download/CurlerMessages.h"

namespace {

constexpr int kAttempts = 3;

// The whole file as it is; empty when it cannot be read.
ByteBuffer ReadLocalFile(const wxString& path) {
  wxLogNull quiet;
  wxFFile file(path, "rbe");  // "e": close-on-exec
  ByteBuffer bytes;
  if (!file.IsOpened()) return bytes;
  const wxFileOffset length = file.Length();
  if (length <= 0) return bytes;
  bytes.resize(static_cast<size_t>(length));
  if (file.Read(bytes.data(), bytes.size()) != bytes.size()) bytes.clear();
  return bytes;
}

}  // namespace

ByteBuffer FetchDocument(const wxString& location, ThirdFailure onThirdFailure,
                         const RequestControl* control, const FetchLimits& limits) {
  if (wxFileName::FileExists(location)) return ReadLocalFile(location);
  return FetchOverHttp(location, onThirdFailure, control, limits);
}

ByteBuffer FetchOverHttp(const wxString& url, ThirdFailure onThirdFailure,
                         const RequestControl* control, const FetchLimits& limits) {
  CURLer curler(limits.request);
  return FetchOverHttp(curler, url, onThirdFailure, control, limits);
}

ByteBuffer FetchOverHttp(CURLer& curler, const wxString& url, ThirdFailure onThirdFailure,
                         const RequestControl* control, const FetchLimits& limits) {
  static const std::string silence = CurlerMessages::Code(CURLE_OPERATION_TIMEDOUT);
  ByteBuffer buffer;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    try {
      curler.Get(url, buffer, control);
      return buffer;
    } catch (const std::runtime_error& error) {
      const bool ended = (control && (control->IsCancelled() || control->IsExpired())) ||
                         (limits.silenceEndsSeries && error.what() == silence);
      if ((attempt == kAttempts || ended) && onThirdFailure == ThirdFailure::Throw) throw;
      if (ended) break;
    }
  }
  buffer.clear();  // a failed Get may have left a partial body
  return buffer;
}
