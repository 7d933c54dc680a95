// The statistics service's HTTP client: one synchronous POST of a JSON body, over libcurl on
// Linux (PostHTTP_posix.cpp) and WinHTTP on Windows (PostHTTP_win.cpp).
//
// Only status 200 counts as success; every other status and every failure (name resolution,
// connection, TLS, time-out, read) makes Post return false without a word: the caller logs.
// Each phase is bounded by kTimeoutMs so that a server that falls silent for that long ends
// the request: on Linux resolving and connecting (TLS included) by a connect time-out, sending
// and receiving by a watch on the bytes moved; on Windows by WinHTTP's resolve, connect, send
// and receive time-outs. The system proxy is used (Linux: libcurl's proxy environment
// variables; Windows: WinHTTP's default proxy setting) and certificates are checked against
// the system's authorities.
//
// One object belongs to one thread at a time; the report protocol makes one per request.
// libcurl's global initialisation is the caller's (the application's, a test main's).
#pragma once

#include <memory>
#include <string>
#include <utility>

class PostHTTP {
 public:
  static constexpr long kTimeoutMs = 5000;
  static constexpr const char* kUserAgent = "BRIDGEDISPATCHER";
  static constexpr const char* kContentType = "Content-Type: application/json";
  static constexpr int kMaxRedirects = 10;

  PostHTTP();
  virtual ~PostHTTP();
  PostHTTP(const PostHTTP&) = delete;
  PostHTTP& operator=(const PostHTTP&) = delete;

  // POSTs `body` byte for byte to `url` (narrow text; on Windows in the thread's ANSI code
  // page). On status 200 stores the response body
  // byte for byte in `response` and returns true; otherwise leaves `response` unchanged.
  // Only "http" and "https" URLs are sent, their schemes read without regard to case.
  // Redirects (301, 302, 307, 308; at most kMaxRedirects) are followed with the same POST and
  // body; a 303, a redirect from https to http and one too many end the request as a failure.
  bool Post(const std::string& url, const std::string& body, std::string& response);

  // Also trusts the certificates in `pem` (for a service with a private authority, and tests).
  // Linux only: WinHTTP trusts the system's store alone, and the Windows build leaves the text
  // unused.
  void TrustCertificates(std::string pem) { trustedPem_ = std::move(pem); }

 private:
  struct Handles;  // the library's session; each side defines it

  bool OpenSession();
  // One request on the open session: false for a transfer failure; otherwise the status, the
  // body and the absolute redirect target (empty when there is none).
  bool PostOnce(const std::string& requestUrl, const std::string& body, long& status,
                std::string& received, std::string& location);
  void CloseHandles();

  std::unique_ptr<Handles> handles_;  // kept between requests of one object; closed after a failure
  std::string trustedPem_;
};
