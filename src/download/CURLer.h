// The program's HTTP client over libcurl, for everything but the statistics reports.
//
// One CURLer, and the accessors (easy handles) and manager (multi handle) it makes, belong to
// one thread at a time. The only cross-thread calls are PauseAccessor/ContinueAccessor made by
// the download thread's pause and resume hooks. Failures throw std::runtime_error with the
// fixed texts of CurlerMessages.h, except GetContentLength, which logs and returns 0.
// libcurl's global initialisation is the caller's (the application's, a test main's).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <wx/string.h>

#include "download/RequestControl.h"

using ByteBuffer = std::vector<char>;

class CURLer {
 public:
  // Bounds of the blocking requests (Get, GetContentLength), so that a server that accepts and
  // then never answers, redirects in a loop, or sends a document without end ends them with
  // libcurl's error instead of hanging start-up. Ranged accessors get the redirect limit only:
  // the download thread watches their silence itself.
  static constexpr long kConnectTimeoutSeconds = 15;
  static constexpr long kLowSpeedTimeSeconds = 30;  // less than 1 byte/s for this long
  static constexpr long kMaxRedirects = 30;
  // Far above any configuration, text table, skin image or service answer.
  static constexpr uint64_t kMaxDocumentBytes = 64ull * 1024 * 1024;
  struct Limits {
    long connectTimeoutSeconds;
    long lowSpeedTimeSeconds;
    long maxRedirects;
    uint64_t maxDocumentBytes = kMaxDocumentBytes;
  };

  // The constants above.
  static Limits DefaultLimits() {
    return {kConnectTimeoutSeconds, kLowSpeedTimeSeconds, kMaxRedirects};
  }
  // The constants above, but a connection or an answer silent for `seconds` ends the request.
  static Limits SilenceLimits(long seconds);

  CURLer();
  // Other limits than the constants above; for tests that must not wait half a minute.
  explicit CURLer(const Limits& limits);
  ~CURLer();
  CURLer(const CURLer&) = delete;
  CURLer& operator=(const CURLer&) = delete;

  CURLM* CreateManager();
  void ReleaseManager(CURLM*& manager);

  // Blocking GET of a whole document. Empties `buffer` first; on success the body is followed
  // by one zero byte, so an empty document leaves exactly one byte. A body longer than the
  // document limit fails like a write error (or, when its length is announced, at once with
  // libcurl's size error). `control` (may be null) can cancel it or bound it in time.
  void Get(const wxString& url, ByteBuffer& buffer, const lf::RequestControl* control = nullptr);

  // Blocking HEAD: the length libcurl reports (-1 when the reply has none); 0 on any failure.
  // A text/html reply for a name that is no web page (IsWebPageName) gives -1: a portal or
  // proxy page, not the file. One accessor is kept for all size queries of this CURLer and
  // reset between them: sizing a long list then costs no handle set-up per file.
  double GetContentLength(const wxString& url, const lf::RequestControl* control = nullptr);

  // The two halves of Get and GetContentLength, for callers that run the transfer themselves
  // (several side by side on one multi handle). Prepare sets up a fresh or reset `accessor`
  // with this CURLer's options and limits; Finish reads the ended transfer (libcurl's `result`)
  // exactly as the blocking call does.
  struct DocumentSink {
    ByteBuffer* buffer = nullptr;
    uint64_t limit = kMaxDocumentBytes;
  };
  // `sink` (its buffer emptied here) receives the body; it must outlive the transfer.
  void PrepareGet(CURL* accessor, const wxString& url, DocumentSink& sink);
  // Throws as Get does; on success appends the zero byte.
  void FinishGet(CURL* accessor, CURLcode result, DocumentSink& sink);
  void PrepareSizeQuery(CURL* accessor, const wxString& url);
  // The length as GetContentLength gives it; a failure is logged and gives 0.
  double FinishSizeQuery(CURL* accessor, const wxString& url, CURLcode result);

  // A configured, not yet started ranged GET "first-last"; the caller owns it.
  CURL* CreateRangeAccessor(const wxString& url, void* context, curl_write_callback callback,
                            uint64_t first, uint64_t last);
  // Also starts a new quiet interval for Wait.
  CURLMcode AddAccessor(CURLM* manager, CURL* accessor);
  void Perform(CURLM* manager, int& running);
  // Waits on libcurl's own sockets and timers, at most one second: -1 when polling failed,
  // 0 when a whole second has passed without activity on any socket (also across several
  // calls woken only by libcurl's timers), more than 0 otherwise (Perform is due).
  int Wait(CURLM* manager);
  long GetResponseCode(CURL* accessor);
  static bool IsErrorStatus(long status);
  CURLMsg* ReadInfo(CURLM* manager, int& messagesLeft);
  void PauseAccessor(CURL* accessor);
  void ContinueAccessor(CURL* accessor);
  uint64_t GetDownloadSpeed(CURL* accessor);
  void ReleaseAccessor(CURL*& accessor);

  // The URL parsed as a generic URI and built again, with characters a part does not allow
  // percent-encoded from UTF-8 (lower-case hex); existing escapes are kept.
  static std::string PrepareUrl(const wxString& url);

 private:
  enum class Request { Get, Head, Range };

  static void CheckHandle(CURL* accessor);
  static void CheckCode(CURLcode code);
  static void CheckMultiCode(CURLMcode code);
  static void CheckStatus(long status);
  void SetOptions(CURL* accessor, Request request, const wxString& url, void* context,
                  curl_write_callback callback, const std::string& range = std::string());
  static size_t AppendToSink(char* data, size_t size, size_t count, void* sink);
  static size_t Discard(char* data, size_t size, size_t count, void* self);
  // Runs one blocking request to its end: with a control, on this CURLer's own manager, looking
  // at the control every RequestControl::kCheckInterval; without one, as libcurl's plain
  // blocking perform. Returns libcurl's result.
  CURLcode PerformBlocking(CURL* accessor, const lf::RequestControl* control);

  // Ranged accessors read in blocks of up to this size (fewer, larger file writes); one whose
  // rest is smaller gets a buffer of the rest, at least libcurl's default.
  static constexpr long kRangeBufferSize = 512 * 1024;

  CURL* headAccessor_ = nullptr;
  CURLM* blockingManager_ = nullptr;
  bool quiet_ = false;  // the last Wait saw no socket activity
  std::chrono::steady_clock::time_point quietSince_;
  wxString userAgent_;
  Limits limits_;
};
