#include "report/PostHTTP.h"

#include <cctype>
#include <exception>
#include <memory>

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The URL libcurl is given, with its scheme in lower case, or "" for a URL this client does
// not send. Schemes are case-insensitive: "HTTPS" asks for TLS like "https".
std::string RequestUrl(const std::string& url) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return "";
  const std::string scheme = Lower(url.substr(0, schemeEnd));
  if (scheme != "http" && scheme != "https") return "";
  return scheme + url.substr(schemeEnd);
}

bool IsHttps(const std::string& requestUrl) { return requestUrl.rfind("https://", 0) == 0; }

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

PostHTTP::~PostHTTP() { CloseHandles(); }

bool PostHTTP::OpenSession() {
  if (!session_) session_ = curl_easy_init();
  return session_ != nullptr;
}

void PostHTTP::CloseHandles() {
  if (session_) {
    curl_easy_cleanup(session_);
    session_ = nullptr;
  }
}

size_t PostHTTP::Append(char* data, size_t size, size_t count, void* sink) {
  const size_t length = size * count;
  try {
    static_cast<std::string*>(sink)->append(data, length);
  } catch (const std::exception&) {
    return 0;  // libcurl ends the transfer with a write error; nothing may be thrown through C
  }
  return length;
}

// libcurl's own low-speed limit averages over a window and reacts only after about 8 s of a
// stall; counting from the last byte that moved either way bounds each phase by kTimeoutMs.
int PostHTTP::Watch(void* data, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  Silence& silence = *static_cast<Silence*>(data);
  const auto now = std::chrono::steady_clock::now();
  if (received != silence.received || sent != silence.sent) {
    silence = Silence{now, received, sent};
    return 0;
  }
  return now - silence.since >= std::chrono::milliseconds(kTimeoutMs) ? 1 : 0;
}

bool PostHTTP::Post(const std::string& url, const std::string& body, std::string& response) {
  try {
    std::string requestUrl = RequestUrl(url);
    if (requestUrl.empty() || !OpenSession()) return false;
    for (int redirects = 0;; ++redirects) {
      long status = 0;
      std::string received;
      std::string location;
      if (!PostOnce(requestUrl, body, status, received, location)) {
        CloseHandles();
        return false;
      }
      if (status == 200) {
        response.swap(received);
        return true;
      }
      // A moved service keeps its POST and body; a 303 would turn it into a GET, and a step
      // from TLS to plain text would hand the report to anyone on the way.
      const bool keepsPost = status == 301 || status == 302 || status == 307 || status == 308;
      const std::string next = RequestUrl(location);
      if (!keepsPost || redirects == kMaxRedirects || next.empty() ||
          (IsHttps(requestUrl) && !IsHttps(next))) {
        CloseHandles();
        return false;
      }
      requestUrl = next;
    }
  } catch (const std::exception&) {
    CloseHandles();
    return false;
  }
}

bool PostHTTP::PostOnce(const std::string& requestUrl, const std::string& body, long& status,
                        std::string& received, std::string& location) {
  // Neither an Accept header nor a wait for "100 Continue": the body goes with the request.
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const char* line : {kContentType, "Accept:", "Expect:"}) {
    curl_slist* head = curl_slist_append(headers.get(), line);
    if (!head) return false;
    if (!headers) headers.reset(head);
  }

  Silence silence{std::chrono::steady_clock::now(), -1, -1};
  CURL* s = session_;
  curl_easy_reset(s);
  bool ok = curl_easy_setopt(s, CURLOPT_URL, requestUrl.c_str()) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_POST, 1L) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body.size())) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_WRITEFUNCTION, &PostHTTP::Append) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_WRITEDATA, &received) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_XFERINFOFUNCTION, &PostHTTP::Watch) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_XFERINFODATA, &silence) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (ok && !trustedPem_.empty()) {
    curl_blob blob{const_cast<char*>(trustedPem_.data()), trustedPem_.size(), CURL_BLOB_COPY};
    ok = curl_easy_setopt(s, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
  }
  ok = ok && curl_easy_perform(s) == CURLE_OK &&
       curl_easy_getinfo(s, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
  if (ok) {
    // The Location resolved against this request's URL; null when the answer has none.
    char* target = nullptr;
    if (curl_easy_getinfo(s, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target)
      location = target;
  }
  // The options point into this call's strings; nothing may refer to them afterwards.
  curl_easy_setopt(s, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(s, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(s, CURLOPT_XFERINFODATA, nullptr);
  return ok;
}
