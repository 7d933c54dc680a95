#include "report/PostHTTP.h"

#include <cctype>
#include <exception>

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The URL the library is given, with its scheme in lower case, or "" for a URL this client
// does not send. Schemes are case-insensitive: "HTTPS" asks for TLS like "https".
std::string RequestUrl(const std::string& url) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return "";
  const std::string scheme = Lower(url.substr(0, schemeEnd));
  if (scheme != "http" && scheme != "https") return "";
  return scheme + url.substr(schemeEnd);
}

bool IsHttps(const std::string& requestUrl) { return requestUrl.rfind("https://", 0) == 0; }

}  // namespace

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
