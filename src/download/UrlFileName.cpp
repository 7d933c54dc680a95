/*
 * Derives a download's local file name from its URL and tells whether a name or a Content-Type
 * marks a web page. UrlFileName turns the URL into UTF-8, cuts out its path with PathOf, then
 * takes and percent-decodes the last segment.
 */
#include "download/UrlFileName.h"

#include <cctype>
#include <string>

#include "gear/text/ByteText.h"

namespace lf {

namespace {

// Invalid escapes stay as they are.
std::string PercentDecode(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // A '%' needs two characters after it, and both must be hex digits: "%20" gives 2*16+0 = 32,
    // while "%zz" or a "%2" at the end is copied byte by byte.
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = lf::byte_text::HexValue(in[i + 1]);
      const int lo = lf::byte_text::HexValue(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

// The path part: after "scheme://authority" when there is one, before any query or fragment.
std::string PathOf(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  const size_t schemeEnd = path.find("://");
  const size_t firstSlash = path.find_first_of("/\\");
  if (schemeEnd != std::string::npos && schemeEnd < firstSlash) {
    const size_t pathStart = path.find_first_of("/\\", schemeEnd + 3);
    return pathStart == std::string::npos ? std::string() : path.substr(pathStart);
  }
  return path;
}

bool EndsWithNoCase(const wxString& text, const char* suffix) {
  const wxString tail(suffix);
  return text.length() >= tail.length() && text.Right(tail.length()).IsSameAs(tail, false);
}

}  // namespace

wxString UrlFileName(const wxString& url) {
  const wxScopedCharBuffer utf8 = url.utf8_str();
  const std::string path = PathOf(std::string(utf8.data(), utf8.length()));
  const size_t cut = path.find_last_of("/\\");
  const std::string segment = cut == std::string::npos ? path : path.substr(cut + 1);
  if (segment.empty()) return wxString();
  // Decoding runs after the cut, so an escaped separator does not split the segment.
  const std::string decoded = PercentDecode(segment);
  // wx gives an empty text for bytes that are not UTF-8.
  return wxString::FromUTF8(decoded.data(), decoded.size());
}

bool IsWebPageName(const wxString& name) {
  return EndsWithNoCase(name, ".htm") || EndsWithNoCase(name, ".html");
}

bool IsHtmlContentType(const char* contentType) {
  if (!contentType) return false;
  std::string type(contentType);
  // Parameters after ';' are dropped, then every blank (not only at the ends) is removed and
  // letters lowered: " Text/HTML ; charset=utf-8" gives "text/html".
  type = type.substr(0, type.find(';'));
  std::string trimmed;
  for (char c : type)
    if (!std::isspace(static_cast<unsigned char>(c)))
      trimmed.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return trimmed == "text/html";
}

}  // namespace lf
