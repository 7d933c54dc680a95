/*
 * Sends PostHTTP's requests through WinHTTP. PostOnce widens the URL in the thread's ANSI code
 * page and cracks it into parts. It opens the session once, lowering its time-outs to kTimeoutMs,
 * and keeps the connection unless the host or port changes. RequestResponse then sends one POST
 * and reads the answer. Handles holds the session, the connection with the host and port it was
 * made for, and the text of the last failure. A status other than 200 returns only its Location,
 * which PostOnce resolves against the request URL for Post's redirect loop; a 200 is read in
 * pieces and checked against its Content-Length.
 */
#include "report/PostHTTP.h"

#include <windows.h>
#include <winhttp.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "report/ReportMessages.h"
#include "report/dword_fits_win.h"

using namespace report_messages;

namespace {

constexpr wchar_t kAgent[] = L"BRIDGEDISPATCHER";
constexpr wchar_t kHeader[] = L"Content-Type: application/json\r\n";
// CombineString's buffer is one longer than this, so at most 2047 characters survive; vsnprintf
// cuts longer text and still ends it with a terminator.
constexpr size_t kFailureLimit = 2047;

struct UrlParts {
  std::wstring scheme;
  std::wstring host;
  std::wstring path;
  std::wstring extra;  // query and fragment, as WinHttpCrackUrl splits them
  INTERNET_PORT port = 0;
  // What WinHttpOpenRequest is given as the object name: the path and the query, without the
  // fragment.
  std::wstring pathAndExtra;
};

// Closes the request handle on every return path of RequestResponse, failures included.
struct RequestHolder {
  HINTERNET handle = nullptr;
  ~RequestHolder() {
    if (handle) WinHttpCloseHandle(handle);
  }
};

std::string CombineString(const char* format, ...) {
  char text[kFailureLimit + 1];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // A negative result means the format could not be produced; a positive one larger than the
  // buffer still leaves the cut, terminated text to copy.
  return length < 0 ? std::string(kCombineStringError) : std::string(text);
}

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call only measures the wide length; the second converts into a string of exactly
  // that length. An empty result makes CrackUrl leave every part empty.
  const int length = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), size, &wide[0], length);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), size, &narrow[0], length, nullptr, nullptr);
  return narrow;
}

// A URL WinHTTP cannot crack leaves every part empty, and the connect step then fails.
UrlParts CrackUrl(const std::wstring& url) {
  UrlParts parts;
  URL_COMPONENTS components{};
  components.dwStructSize = sizeof components;
  // A length with a null pointer asks WinHttpCrackUrl to point each part into `url` itself, so the
  // parts are copied into strings before `url` goes away.
  components.dwSchemeLength = static_cast<DWORD>(-1);
  components.dwHostNameLength = static_cast<DWORD>(-1);
  components.dwUrlPathLength = static_cast<DWORD>(-1);
  components.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &components))
    return parts;
  parts.scheme.assign(components.lpszScheme, components.dwSchemeLength);
  parts.host.assign(components.lpszHostName, components.dwHostNameLength);
  parts.path.assign(components.lpszUrlPath, components.dwUrlPathLength);
  parts.extra.assign(components.lpszExtraInfo, components.dwExtraInfoLength);
  // When the URL names no port, WinHTTP gives the scheme's default one.
  parts.port = components.nPort;
  // A fragment names a place inside the answer and never goes to the server.
  parts.pathAndExtra = parts.path + parts.extra.substr(0, parts.extra.find(L'#'));
  return parts;
}

// The Location of a redirect made absolute against the URL that was asked for. Dot segments
// stay as the server wrote them.
std::string Resolve(const std::string& base, const std::string& location) {
  if (location.empty()) return "";
  const size_t colon = location.find(':');
  const size_t delimiter = location.find_first_of("/?#");
  // A colon before any '/', '?' or '#' means the location carries its own scheme and is taken
  // whole; in "a/b:c" the slash comes first, so it is relative.
  if (colon != std::string::npos && (delimiter == std::string::npos || colon < delimiter))
    return location;
  const size_t schemeEnd = base.find("://");
  // A base without a scheme gives "", which Post takes as no redirect target.
  if (schemeEnd == std::string::npos) return "";
  if (location.compare(0, 2, "//") == 0) return base.substr(0, schemeEnd + 1) + location;
  const size_t pathStart = base.find_first_of("/?#", schemeEnd + 3);
  const std::string origin = base.substr(0, pathStart);
  if (location[0] == '/') return origin + location;
  std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) path = "/";
  if (location[0] == '?' || location[0] == '#') return origin + path + location;
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

// One header of the answer as text; empty when the answer has none.
std::wstring QueryText(HINTERNET request, DWORD query) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  // The first call, without a buffer, fails with ERROR_INSUFFICIENT_BUFFER and the size in bytes;
  // any other error, such as a header the answer lacks, yields empty text.
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  // The extra element leaves room for the terminator the second call writes, which its returned
  // size leaves out.
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return {};
  return std::wstring(text.data(), size / sizeof(wchar_t));
}

}  // namespace

// `session` and `connection` are opened by the first request; the connection is made again
// when a request (a redirect) names another host or port.
struct PostHTTP::Handles {
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::string failure;  // the failed step of the last failure, for a debugger: nobody logs it

  // Returns false so that a caller can fail with a single return statement.
  bool Fail(std::string text) {
    failure = std::move(text);
    return false;
  }
  bool Fail(const char* format, DWORD code) {
    // The error code goes to the format as an int.
    return Fail(CombineString(format, static_cast<int>(code)));
  }
  void CloseConnection() {
    if (connection) WinHttpCloseHandle(connection);
    connection = nullptr;
    // The host and port are cleared with the handle so that Connect never matches a closed
    // connection.
    host.clear();
    port = 0;
  }
  bool Connect(const UrlParts& parts);
  bool RequestResponse(const UrlParts& parts, const std::string& body, long& status,
                       std::string& received, std::wstring& location);
};

PostHTTP::PostHTTP() : handles_(std::make_unique<Handles>()) {}

PostHTTP::~PostHTTP() { CloseHandles(); }

void PostHTTP::CloseHandles() {
  // The connection was opened from the session and is closed before it.
  handles_->CloseConnection();
  if (handles_->session) WinHttpCloseHandle(handles_->session);
  handles_->session = nullptr;
}

bool PostHTTP::OpenSession() {
  Handles& h = *handles_;
  // A session that is already open is reused without changing its time-outs again.
  if (h.session) return true;
  h.session = WinHttpOpen(kAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  if (!h.session) return h.Fail(kFailedOpen, GetLastError());
  DWORD timeout = 0;
  DWORD size = sizeof timeout;
  if (!WinHttpQueryOption(h.session, WINHTTP_OPTION_CONNECT_TIMEOUT, &timeout, &size)) {
    // The error is taken before CloseHandles, whose calls may change it; closing makes the next
    // OpenSession start over, while `h` stays valid because handles_ itself is kept.
    const DWORD error = GetLastError();
    CloseHandles();
    return h.Fail(kFailedQueryOption, error);
  }
  const int limit = static_cast<int>(kTimeoutMs);
  if (timeout <= static_cast<DWORD>(limit)) return true;
  // Resolve, connect, send and receive are all set to kTimeoutMs.
  if (!WinHttpSetTimeouts(h.session, limit, limit, limit, limit)) {
    const DWORD error = GetLastError();
    CloseHandles();
    return h.Fail(kFailedSetTimeouts, error);
  }
  // The wait for the status line and headers has a time-out of its own (90 s by default),
  // which wine applies instead of the receive time-out.
  DWORD headers = static_cast<DWORD>(limit);
  if (!WinHttpSetOption(h.session, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers,
                        sizeof headers)) {
    const DWORD error = GetLastError();
    CloseHandles();
    return h.Fail(kFailedSetOption, error);
  }
  return true;
}

bool PostHTTP::Handles::Connect(const UrlParts& parts) {
  // Only a connection made for the same host and port is reused; a redirect to another one closes
  // it and connects anew.
  if (connection && (host != parts.host || port != parts.port)) CloseConnection();
  if (connection) return true;
  connection = WinHttpConnect(session, parts.host.c_str(), parts.port, 0);
  if (!connection) return Fail(kFailedConnect, GetLastError());
  host = parts.host;
  port = parts.port;
  return true;
}

bool PostHTTP::Handles::RequestResponse(const UrlParts& parts, const std::string& body,
                                        long& status, std::string& received,
                                        std::wstring& location) {
  RequestHolder request;
  // The scheme is compared in lower case only; Post's URL check has already lowered it, so "HTTPS"
  // arrives here as "https".
  const DWORD secure = parts.scheme == L"https" ? WINHTTP_FLAG_SECURE : 0;
  request.handle = WinHttpOpenRequest(connection, L"POST", parts.pathAndExtra.c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure);
  if (!request.handle) return Fail(kFailedOpenRequest, GetLastError());
  // WinHTTP would follow a 301 or 302 with a GET and no body: redirects are taken by hand.
  DWORD disable = WINHTTP_DISABLE_REDIRECTS;
  if (!WinHttpSetOption(request.handle, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable))
    return Fail(kFailedSetOption, GetLastError());

  // A body too long for a DWORD is refused before anything is sent, with ERROR_INVALID_PARAMETER
  // as its code.
  if (!lf::FitsDword(body.size())) return Fail(kFailedSendRequest, ERROR_INVALID_PARAMETER);
  const DWORD length = static_cast<DWORD>(body.size());
  void* data = length ? const_cast<char*>(body.data()) : WINHTTP_NO_REQUEST_DATA;
  // The length is given both as this call's data and as the total, so the whole body goes with
  // this one call and nothing is written afterwards.
  if (!WinHttpSendRequest(request.handle, kHeader, static_cast<DWORD>(wcslen(kHeader)), data,
                          length, length, 0))
    return Fail(kFailedSendRequest, GetLastError());
  if (!WinHttpReceiveResponse(request.handle, nullptr))
    return Fail(kFailedReceiveResponse, GetLastError());

  DWORD code = 0;
  DWORD size = sizeof code;
  if (!WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX))
    return Fail(kFailedQueryHeaders, GetLastError());
  status = static_cast<long>(code);
  // No body is read for any status but 200: `received` stays untouched and only the Location,
  // empty when absent, goes back.
  if (code != 200) {
    location = QueryText(request.handle, WINHTTP_QUERY_LOCATION);
    return true;
  }

  std::string text;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.handle, &available))
      return Fail(kFailedQueryDataAvailable, GetLastError());
    if (available == 0) break;
    // The piece has one byte more than asked for; only the `read` bytes are appended.
    std::vector<char> piece(static_cast<size_t>(available) + 1, '\0');
    DWORD read = 0;
    if (!WinHttpReadData(request.handle, piece.data(), available, &read))
      return Fail(kFailedReadData, GetLastError());
    if (read == 0) break;
    text.append(piece.data(), read);
  }
  // A connection closed before the promised length reads as a clean end (wine's WinHTTP at
  // least): the length is checked here.
  const std::wstring promised = QueryText(request.handle, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!promised.empty() && QueryText(request.handle, WINHTTP_QUERY_TRANSFER_ENCODING).empty()) {
    // Text that is not a number converts to 0, so the check then fails for any non-empty body.
    // Example: a Content-Length of 120 with 100 bytes read fails with both counts.
    const unsigned long long expected = std::wcstoull(promised.c_str(), nullptr, 10);
    if (expected != text.size())
      return Fail(
          CombineString(kFailedShortBody, static_cast<unsigned long long>(text.size()), expected));
  }
  // The body reaches the caller only after every check has passed, so a failure never hands over
  // part of an answer.
  received.swap(text);
  return true;
}

bool PostHTTP::PostOnce(const std::string& requestUrl, const std::string& body, long& status,
                        std::string& received, std::string& location) {
  Handles& h = *handles_;
  try {
    // A URL that cannot be widened or cracked yields empty parts, and the connect step then fails.
    const UrlParts parts = CrackUrl(Widen(requestUrl));
    std::wstring target;
    if (!OpenSession() || !h.Connect(parts) ||
        !h.RequestResponse(parts, body, status, received, target))
      return false;
    // A missing Location narrows to "", which Resolve turns into "": Post reads that as no
    // redirect target.
    location = Resolve(requestUrl, Narrow(target));
    return true;
  } catch (const std::exception&) {
    // Only exceptions derived from std::exception, such as a failed string allocation, are caught;
    // the last system error is recorded with the step.
    h.Fail(kFailedUnexpected, GetLastError());
    return false;
  }
}
