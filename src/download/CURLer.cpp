/*
 * Wraps libcurl for the program's requests. Every request passes through SetOptions, which
 * percent-encodes the URL with PrepareUrl, allows only HTTP and HTTPS and applies the limits
 * chosen at construction. Blocking gets and size queries run through PerformBlocking, on a private
 * multi handle when a RequestControl is given, while ranged accessors are driven by the caller
 * through AddAccessor, Perform, Wait and ReadInfo. The quiet_ and quietSince_ fields carry Wait's
 * one-second silence measure across calls, and AddAccessor resets it.
 */
#include "download/CURLer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "download/CurlShare.h"
#include "download/CurlerMessages.h"
#include "download/UrlFileName.h"
#include "gear/log/Logger.h"
#include "gear/text/ByteText.h"

using lf::AttachSharedCaches;
using lf::IsHtmlContentType;
using lf::IsWebPageName;
using lf::RequestControl;
using lf::UrlFileName;

namespace {

bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return lf::byte_text::HexValue(c) >= 0; }
bool IsUnreserved(unsigned char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
// The zero test is needed because strchr also finds the string's own terminator and would report a
// zero byte as a sub-delimiter.
bool IsSubDelim(unsigned char c) { return c != 0 && std::strchr("!$&'()*+,;=", c) != nullptr; }

// Copies `part`, keeping unreserved characters, sub-delimiters, the `extra` characters and
// existing "%XX" escapes; every other byte becomes "%" and two lower-case hex digits.
std::string Encode(const std::string& part, const char* extra) {
  std::string out;
  out.reserve(part.size());
  for (size_t i = 0; i < part.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(part[i]);
    // An escape is kept only with two hex digits after it; "%zz" or a trailing "%" gets its
    // percent sign encoded as "%25".
    if (c == '%' && i + 2 < part.size() && IsHex(part[i + 1]) && IsHex(part[i + 2])) {
      out.append(part, i, 3);
      // Skips the two digits; the loop's increment passes the third copied byte.
      i += 2;
    } else if (IsUnreserved(c) || IsSubDelim(c) || (c != 0 && std::strchr(extra, c))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Each byte is escaped on its own: a space becomes "%20", and "é" in UTF-8 (two bytes)
      // becomes "%c3%a9".
      out += lf::byte_text::ToHex(&c, 1);
    }
  }
  return out;
}

// "http" and "svn+ssh" pass; "1x" and "a_b" do not.
bool IsScheme(const std::string& text) {
  if (text.empty() || !IsAlpha(text[0])) return false;
  for (unsigned char c : text)
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// authority = [ userinfo "@" ] host [ ":" port ], host possibly an IP literal in brackets.
std::string EncodeAuthority(const std::string& authority) {
  std::string out;
  std::string hostPort = authority;
  // The last "@" splits user info from host, so an earlier "@" stays in the user info and is
  // encoded as "%40"; the user info keeps ":" for user and password.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    out = Encode(authority.substr(0, at), ":") + "@";
    hostPort = authority.substr(at + 1);
  }
  size_t portColon = std::string::npos;
  // Brackets count as an IP literal only when a "]" follows; the literal keeps its colons, and
  // only a colon directly after "]" starts the port, anything else there is encoded with the host.
  if (!hostPort.empty() && hostPort[0] == '[' && hostPort.find(']') != std::string::npos) {
    const size_t close = hostPort.find(']');
    out += "[" + Encode(hostPort.substr(1, close - 1), ":") + "]";
    if (close + 1 < hostPort.size() && hostPort[close + 1] == ':')
      portColon = close + 1;
    else
      out += Encode(hostPort.substr(close + 1), "");
  } else {
    // Without brackets the last colon starts the port: "example.com:8080" gives host "example.com"
    // and port "8080"; with no colon, substr(0, npos) takes the whole host.
    portColon = hostPort.rfind(':');
    out += Encode(hostPort.substr(0, portColon), "");
  }
  if (portColon != std::string::npos) out += ":" + Encode(hostPort.substr(portColon + 1), "");
  return out;
}

// Releases the accessor on every exit from Get, throws included; it holds a reference to the
// pointer, so it releases whatever value the pointer has by then.
struct AccessorGuard {
  CURLer& curler;
  CURL*& accessor;
  ~AccessorGuard() { curler.ReleaseAccessor(accessor); }
};

}  // namespace

// The connect timeout is only ever shortened: SilenceLimits(5) gives 5 and 5 seconds,
// SilenceLimits(60) keeps the 15-second connect timeout and allows 60 seconds of silence.
CURLer::Limits CURLer::SilenceLimits(long seconds) {
  Limits limits = DefaultLimits();
  limits.connectTimeoutSeconds = std::min(limits.connectTimeoutSeconds, seconds);
  limits.lowSpeedTimeSeconds = seconds;
  return limits;
}

CURLer::CURLer() : CURLer(DefaultLimits()) {}

CURLer::CURLer(const Limits& limits) : userAgent_("lanternfly"), limits_(limits) {}

// Only the size-query accessor and the blocking manager belong to the CURLer; ranged accessors and
// the caller's managers are released by the caller.
CURLer::~CURLer() {
  ReleaseAccessor(headAccessor_);
  ReleaseManager(blockingManager_);
}

void CURLer::CheckHandle(CURL* accessor) {
  if (!accessor) throw std::runtime_error(curler_messages::kInvalidHandle);
}

void CURLer::CheckCode(CURLcode code) {
  if (code != CURLE_OK) throw std::runtime_error(curler_messages::Code(code));
}

void CURLer::CheckMultiCode(CURLMcode code) {
  if (code != CURLM_OK) throw std::runtime_error(curler_messages::MultiCode(code));
}

void CURLer::CheckStatus(long status) {
  if (IsErrorStatus(status)) throw std::runtime_error(curler_messages::Status(status));
}

bool CURLer::IsErrorStatus(long status) { return status >= 400; }

std::string CURLer::PrepareUrl(const wxString& url) {
  const wxScopedCharBuffer utf8 = url.utf8_str();
  const std::string in(utf8.data(), utf8.length());
  std::string out;
  size_t pos = 0;

  // A scheme is taken only when ":" comes before any "/", "?" or "#" and IsScheme accepts the text
  // before it; "path/a:b" has none because "/" comes first.
  const size_t colon = in.find_first_of(":/?#");
  if (colon != std::string::npos && in[colon] == ':' && IsScheme(in.substr(0, colon))) {
    out = in.substr(0, colon + 1);
    pos = colon + 1;
  }
  if (in.compare(pos, 2, "//") == 0) {
    const size_t end = std::min(in.find_first_of("/?#", pos + 2), in.size());
    out += "//" + EncodeAuthority(in.substr(pos + 2, end - pos - 2));
    pos = end;
  }
  const size_t pathEnd = std::min(in.find_first_of("?#", pos), in.size());
  out += Encode(in.substr(pos, pathEnd - pos), ":@/");
  pos = pathEnd;
  if (pos < in.size() && in[pos] == '?') {
    const size_t queryEnd = std::min(in.find('#', pos + 1), in.size());
    out += "?" + Encode(in.substr(pos + 1, queryEnd - pos - 1), ":@/?");
    pos = queryEnd;
  }
  // Whatever is left begins with "#"; further "#" in the fragment are encoded as "%23".
  if (pos < in.size()) out += "#" + Encode(in.substr(pos + 1), ":@/?");
  return out;
}

void CURLer::SetOptions(CURL* accessor, Request request, const wxString& url, void* context,
                        curl_write_callback callback, const std::string& range) {
  const bool head = request == Request::Head;
  // libcurl copies string options, so this buffer and the temporary from PrepareUrl need live only
  // until their setopt call returns.
  const wxScopedCharBuffer agent = userAgent_.utf8_str();
  if (!head) CheckCode(curl_easy_setopt(accessor, CURLOPT_WRITEDATA, context));
  CheckCode(curl_easy_setopt(accessor, CURLOPT_WRITEFUNCTION, callback));
  CheckCode(curl_easy_setopt(accessor, CURLOPT_NOPROGRESS, 1L));
  CheckCode(curl_easy_setopt(accessor, CURLOPT_USERAGENT, agent.data()));
  CheckCode(curl_easy_setopt(accessor, CURLOPT_FOLLOWLOCATION, 1L));
  // For a size query NOBODY sends HEAD and HEADER routes the header lines to the write callback,
  // where Discard drops them.
  CheckCode(curl_easy_setopt(accessor, CURLOPT_NOBODY, head ? 1L : 0L));
  CheckCode(curl_easy_setopt(accessor, CURLOPT_HEADER, head ? 1L : 0L));
  CheckCode(curl_easy_setopt(accessor, CURLOPT_URL, PrepareUrl(url).c_str()));
  // URLs come from downloaded documents: one naming a local file or device ("file:///dev/zero")
  // must not be read, nor a redirect lead there.
  CheckCode(curl_easy_setopt(accessor, CURLOPT_PROTOCOLS_STR, "http,https"));
  // Level 2 checks that the certificate names the requested host.
  CheckCode(curl_easy_setopt(accessor, CURLOPT_SSL_VERIFYPEER, 1L));
  CheckCode(curl_easy_setopt(accessor, CURLOPT_SSL_VERIFYHOST, 2L));
  // Size queries and ranged accessors share the connection, DNS and TLS-session caches;
  // whole-document gets keep their own.
  if (request != Request::Get) CheckCode(AttachSharedCaches(accessor));
  CheckCode(curl_easy_setopt(accessor, CURLOPT_MAXREDIRS, limits_.maxRedirects));
  if (request == Request::Range) {
    CheckCode(curl_easy_setopt(accessor, CURLOPT_RANGE, range.c_str()));
  } else {
    CheckCode(curl_easy_setopt(accessor, CURLOPT_CONNECTTIMEOUT, limits_.connectTimeoutSeconds));
    CheckCode(curl_easy_setopt(accessor, CURLOPT_LOW_SPEED_LIMIT, 1L));
    CheckCode(curl_easy_setopt(accessor, CURLOPT_LOW_SPEED_TIME, limits_.lowSpeedTimeSeconds));
  }
  // Only whole-document gets carry the size cap; libcurl refuses an announced length above it
  // before any body arrives.
  if (request == Request::Get) {
    CheckCode(curl_easy_setopt(accessor, CURLOPT_MAXFILESIZE_LARGE,
                               static_cast<curl_off_t>(limits_.maxDocumentBytes)));
  }
}

size_t CURLer::AppendToSink(char* data, size_t size, size_t count, void* sink) {
  // Returning anything other than `length` makes libcurl end the transfer with a write error; that
  // is how both the limit and an allocation failure stop it.
  const size_t length = size * count;
  try {
    // The room left is the limit minus the bytes held, floored at zero: with limit 100 and 90
    // bytes held, a 20-byte piece returns 0.
    DocumentSink& into = *static_cast<DocumentSink*>(sink);
    ByteBuffer& buffer = *into.buffer;
    // An announced length is refused before the body; this catches the unannounced ones.
    if (length > into.limit - std::min<uint64_t>(buffer.size(), into.limit)) return 0;
    buffer.insert(buffer.end(), data, data + length);
  } catch (const std::exception&) {
    return 0;  // libcurl ends the transfer with a write error; nothing may be thrown through C
  }
  return length;
}

// Claims every byte so that the header lines of a size query never end it with a write error.
size_t CURLer::Discard(char*, size_t size, size_t count, void*) { return size * count; }

CURLM* CURLer::CreateManager() {
  CURLM* manager = curl_multi_init();
  if (!manager) throw std::runtime_error(curler_messages::kManagerInit);
  return manager;
}

// Taking the pointer by reference and nulling it makes a second release, or one of a null handle,
// do nothing.
void CURLer::ReleaseManager(CURLM*& manager) {
  if (manager) curl_multi_cleanup(manager);
  manager = nullptr;
}

CURLcode CURLer::PerformBlocking(CURL* accessor, const RequestControl* control) {
  // The lambda is called only after the null case has returned; cancellation wins over expiry when
  // both hold.
  const auto stopCode = [control] {
    if (control->IsCancelled()) return CURLE_ABORTED_BY_CALLBACK;
    if (control->IsExpired()) return CURLE_OPERATION_TIMEDOUT;
    return CURLE_OK;
  };
  if (!control) return curl_easy_perform(accessor);  // the size queries of a long list
  // A control already cancelled or expired fails the request before any connection is made.
  if (const CURLcode code = stopCode()) return code;
  // Created on first use and kept for every later request with a control, until the destructor.
  if (!blockingManager_) blockingManager_ = CreateManager();
  CheckMultiCode(curl_multi_add_handle(blockingManager_, accessor));
  CURLcode result = CURLE_OK;
  CURLMcode code = CURLM_OK;
  for (;;) {
    int running = 0;
    code = curl_multi_perform(blockingManager_, &running);
    if (code != CURLM_OK) break;
    // When nothing runs, this accessor's done message gives libcurl's result; messages for any
    // other handle are read and dropped.
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(blockingManager_, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == accessor)
          result = message->data.result;
      }
      break;
    }
    // Checked between every step, so a stop returns CURLE_ABORTED_BY_CALLBACK or
    // CURLE_OPERATION_TIMEDOUT without waiting for the transfer.
    if ((result = stopCode()) != CURLE_OK) break;
    const int wait = static_cast<int>(control->NextWait().count());
    // libcurl shortens the wait itself when one of its timers is due earlier.
    code = curl_multi_poll(blockingManager_, nullptr, 0, wait, nullptr);
    if (code != CURLM_OK) break;
  }
  // The handle always leaves the manager, after a stop or a multi error too, so the accessor can
  // be reused or cleaned up; a multi error is thrown only after that.
  curl_multi_remove_handle(blockingManager_, accessor);
  CheckMultiCode(code);
  return result;
}

void CURLer::PrepareGet(CURL* accessor, const wxString& url, DocumentSink& sink) {
  CheckHandle(accessor);
  sink.buffer->clear();
  sink.limit = limits_.maxDocumentBytes;
  SetOptions(accessor, Request::Get, url, &sink, &CURLer::AppendToSink);
}

void CURLer::FinishGet(CURL* accessor, CURLcode result, DocumentSink& sink) {
  CheckCode(result);
  // Starts at 200 so that a failed getinfo is not mistaken for an error status.
  long status = 200;
  curl_easy_getinfo(accessor, CURLINFO_RESPONSE_CODE, &status);
  CheckStatus(status);
  sink.buffer->push_back(0);
}

void CURLer::Get(const wxString& url, ByteBuffer& buffer, const RequestControl* control) {
  buffer.clear();
  // The sink lives in this frame for the whole blocking transfer, as PrepareGet requires.
  DocumentSink sink{&buffer, limits_.maxDocumentBytes};
  CURL* accessor = curl_easy_init();
  AccessorGuard guard{*this, accessor};
  PrepareGet(accessor, url, sink);
  FinishGet(accessor, PerformBlocking(accessor, control), sink);
}

void CURLer::PrepareSizeQuery(CURL* accessor, const wxString& url) {
  CheckHandle(accessor);
  SetOptions(accessor, Request::Head, url, nullptr, &CURLer::Discard);
}

double CURLer::FinishSizeQuery(CURL* accessor, const wxString& url, CURLcode result) {
  try {
    CheckCode(result);
    long status = 200;
    curl_easy_getinfo(accessor, CURLINFO_RESPONSE_CODE, &status);
    CheckStatus(status);
    // Stays -1 when libcurl knows no length.
    curl_off_t reported = -1;
    curl_easy_getinfo(accessor, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &reported);
    const char* type = nullptr;
    curl_easy_getinfo(accessor, CURLINFO_CONTENT_TYPE, &type);
    if (IsHtmlContentType(type) && !IsWebPageName(UrlFileName(url))) {
      Logger::WarnLog(curler_messages::kPageForSize + url);
      reported = -1;
    }
    return static_cast<double>(reported);
  } catch (const std::exception& e) {
    Logger::ErrorLog(wxString::FromUTF8(e.what()));
    return 0.0;
  }
}

double CURLer::GetContentLength(const wxString& url, const RequestControl* control) {
  try {
    // A reset clears all options but keeps the handle's live connections and caches, so each query
    // is set up from scratch.
    if (headAccessor_)
      curl_easy_reset(headAccessor_);
    else
      headAccessor_ = curl_easy_init();
    PrepareSizeQuery(headAccessor_, url);
    const CURLcode result = PerformBlocking(headAccessor_, control);
    const double length = FinishSizeQuery(headAccessor_, url, result);
    // A failed query may have left the accessor in any state: the next starts from a fresh one.
    if (length == 0.0) ReleaseAccessor(headAccessor_);
    return length;
  } catch (const std::exception& e) {
    Logger::ErrorLog(wxString::FromUTF8(e.what()));
    // A throw from setup, or a multi error from PerformBlocking, drops the accessor as well.
    ReleaseAccessor(headAccessor_);
    return 0.0;
  }
}

CURL* CURLer::CreateRangeAccessor(const wxString& url, void* context, curl_write_callback callback,
                                  uint64_t first, uint64_t last) {
  // The range is inclusive at both ends: first 0 and last 1023 ask for the first 1024 bytes.
  const std::string range = std::to_string(first) + "-" + std::to_string(last);
  CURL* accessor = curl_easy_init();
  try {
    CheckHandle(accessor);
    SetOptions(accessor, Request::Range, url, context, callback, range);
    // Large blocks for large rests; a small file keeps libcurl's default buffer.
    const uint64_t rest = last > first ? last - first : kRangeBufferSize;
    // Traced: a rest of 100 KiB gives max(16 KiB default, 100 KiB) = 100 KiB, under the 512 KiB
    // cap; a rest of 4 GiB gives 512 KiB; last not above first gives 512 KiB.
    const long buffer = static_cast<long>(
        std::min<uint64_t>(kRangeBufferSize, std::max<uint64_t>(CURL_MAX_WRITE_SIZE, rest)));
    CheckCode(curl_easy_setopt(accessor, CURLOPT_BUFFERSIZE, buffer));
  } catch (const std::runtime_error& e) {
    ReleaseAccessor(accessor);
    throw std::runtime_error(curler_messages::Range(e.what(), range));
  }
  return accessor;
}

CURLMcode CURLer::AddAccessor(CURLM* manager, CURL* accessor) {
  // A newly added transfer counts as activity, so Wait's silence measure starts again.
  quiet_ = false;
  return curl_multi_add_handle(manager, accessor);
}

void CURLer::Perform(CURLM* manager, int& running) {
  CURLMcode code;
  // Called again for as long as libcurl answers CURLM_CALL_MULTI_PERFORM.
  do {
    code = curl_multi_perform(manager, &running);
  } while (code == CURLM_CALL_MULTI_PERFORM);
  if (code != CURLM_OK) throw std::runtime_error(curler_messages::Perform(code, running));
}

int CURLer::Wait(CURLM* manager) {
  using Clock = std::chrono::steady_clock;
  constexpr std::chrono::milliseconds kQuietLimit{1000};
  // The interval starts at the first call after activity and runs across calls: a timer wake-up
  // after 300 ms returns 1, and the next call waits at most 700 ms before returning 0.
  if (!quiet_) {
    quiet_ = true;
    quietSince_ = Clock::now();
  }
  // Rounded up, so that a poll that times out always ends at or past the quiet limit.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(kQuietLimit - (Clock::now() - quietSince_));
  long timeoutMs = -1;
  int activity = 0;
  try {
    CheckMultiCode(curl_multi_timeout(manager, &timeoutMs));
    // libcurl's own timer (name resolution, connection set-up) may ask for an earlier turn.
    if (timeoutMs < 0 || timeoutMs > left.count()) timeoutMs = std::max<long>(0, left.count());
    const CURLMcode code =
        curl_multi_poll(manager, nullptr, 0, static_cast<int>(timeoutMs), &activity);
    // An unrecoverable poll is reported as -1 rather than thrown.
    if (code == CURLM_UNRECOVERABLE_POLL) return -1;
    CheckMultiCode(code);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(curler_messages::Select(e.what()));
  }
  if (activity > 0) {
    quiet_ = false;
    return activity;
  }
  // Returning 0 also ends the interval, so the next call measures a fresh second.
  if (Clock::now() - quietSince_ >= kQuietLimit) {
    quiet_ = false;
    return 0;
  }
  // Woken by libcurl's timer alone: Perform is due, and the quiet interval goes on.
  return 1;
}

long CURLer::GetResponseCode(CURL* accessor) {
  // Stays 0 when no response has been received.
  long status = 0;
  curl_easy_getinfo(accessor, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

CURLMsg* CURLer::ReadInfo(CURLM* manager, int& messagesLeft) {
  return curl_multi_info_read(manager, &messagesLeft);
}

void CURLer::PauseAccessor(CURL* accessor) { curl_easy_pause(accessor, CURLPAUSE_ALL); }

void CURLer::ContinueAccessor(CURL* accessor) { curl_easy_pause(accessor, CURLPAUSE_CONT); }

uint64_t CURLer::GetDownloadSpeed(CURL* accessor) {
  curl_off_t speed = 0;
  // A failed query or a negative speed reads as 0 bytes per second.
  if (curl_easy_getinfo(accessor, CURLINFO_SPEED_DOWNLOAD_T, &speed) != CURLE_OK || speed < 0)
    return 0;
  return static_cast<uint64_t>(speed);
}

void CURLer::ReleaseAccessor(CURL*& accessor) {
  if (accessor) curl_easy_cleanup(accessor);
  accessor = nullptr;
}
