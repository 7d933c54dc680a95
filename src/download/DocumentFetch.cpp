#include "download/DocumentFetch.h"

#include <stdexcept>
#include <string>

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "download/CurlerMessages.h"
#include "download/SideBySide.h"
#include "gear/text/NarrowText.h"
#include "platform/file_access.h"

namespace lf {

namespace {

constexpr int kAttempts = 3;

// The whole file as it is; empty when it cannot be read.
ByteBuffer ReadLocalFile(const wxString& path) {
  wxLogNull quiet;
  wxFFile file(lf::OpenStream(lf::narrow_text::ForPath(path), "rb"));
  ByteBuffer bytes;
  if (!file.IsOpened()) return bytes;
  const wxFileOffset length = file.Length();
  if (length <= 0) return bytes;
  bytes.resize(static_cast<size_t>(length));
  if (file.Read(bytes.data(), bytes.size()) != bytes.size()) bytes.clear();
  return bytes;
}

// Whether a failed attempt ends its series: the last one, one the control ended, or one ended
// by silence when silence is not asked again.
bool SeriesEnds(int attempt, const char* error, const RequestControl* control,
                const FetchLimits& limits) {
  static const std::string silence = curler_messages::Code(CURLE_OPERATION_TIMEDOUT);
  return attempt >= kAttempts || (control && (control->IsCancelled() || control->IsExpired())) ||
         (limits.silenceEndsSeries && error == silence);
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
  ByteBuffer buffer;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    try {
      curler.Get(url, buffer, control);
      return buffer;
    } catch (const std::runtime_error& error) {
      if (!SeriesEnds(attempt, error.what(), control, limits)) continue;
      if (onThirdFailure == ThirdFailure::Throw) throw;
      break;
    }
  }
  buffer.clear();  // a failed Get may have left a partial body
  return buffer;
}

std::vector<ByteBuffer> FetchOverHttpSideBySide(const std::vector<wxString>& urls,
                                                size_t maxInFlight, const RequestControl* control,
                                                const FetchLimits& limits) {
  std::vector<ByteBuffer> bodies(urls.size());
  std::vector<CURLer::DocumentSink> sinks(urls.size());
  SideBySideJobs jobs;
  jobs.prepare = [&](size_t index, int, CURLer& curler, CURL* accessor) {
    sinks[index].buffer = &bodies[index];
    curler.PrepareGet(accessor, urls[index], sinks[index]);
    return true;
  };
  jobs.finish = [&](size_t index, int attempt, CURLer& curler, CURL* accessor, CURLcode result) {
    try {
      curler.FinishGet(accessor, result, sinks[index]);
      return true;
    } catch (const std::runtime_error& error) {
      bodies[index].clear();  // a failed attempt may have left a partial body
      return SeriesEnds(attempt, error.what(), control, limits);
    }
  };
  try {
    RunSideBySide(urls.size(), maxInFlight, limits.request, control, jobs);
  } catch (const std::exception&) {
    // A set-up that failed leaves that body empty, as a series of failed attempts does.
  }
  return bodies;
}

}  // namespace lf
