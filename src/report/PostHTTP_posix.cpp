#include "report/PostHTTP.h"

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <memory>

namespace {

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Silence {
  std::chrono::steady_clock::time_point since;  // when a byte last moved
  curl_off_t received;
  curl_off_t sent;
};

size_t Append(char* data, size_t size, size_t count, void* sink) {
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
int Watch(void* data, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  Silence& silence = *static_cast<Silence*>(data);
  const auto now = std::chrono::steady_clock::now();
  if (received != silence.received || sent != silence.sent) {
    silence = Silence{now, received, sent};
    return 0;
  }
  return now - silence.since >= std::chrono::milliseconds(PostHTTP::kTimeoutMs) ? 1 : 0;
}

}  // namespace

struct PostHTTP::Handles {
  CURL* session = nullptr;
};

PostHTTP::PostHTTP() : handles_(std::make_unique<Handles>()) {}

PostHTTP::~PostHTTP() { CloseHandles(); }

bool PostHTTP::OpenSession() {
  if (!handles_->session) handles_->session = curl_easy_init();
  return handles_->session != nullptr;
}

void PostHTTP::CloseHandles() {
  if (handles_->session) {
    curl_easy_cleanup(handles_->session);
    handles_->session = nullptr;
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
  CURL* s = handles_->session;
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
            curl_easy_setopt(s, CURLOPT_WRITEFUNCTION, &Append) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_WRITEDATA, &received) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
            curl_easy_setopt(s, CURLOPT_XFERINFOFUNCTION, &Watch) == CURLE_OK &&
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
