// The local name of a file fetched from a URL, and what that name says about the file.
#pragma once

#include <wx/string.h>

namespace lf {

// The last segment of the URL's path (after its last "/" or "\"), without query or fragment,
// percent-decoded once from UTF-8: "http://h/a/game%20v2.zip?v=2#x" gives "game v2.zip".
// Empty when the path is empty or ends in a separator, or when the decoded bytes are not UTF-8.
// Whether the name is safe to create is a separate question (platform/file_names.h).
wxString UrlFileName(const wxString& url);

// True for a name ending in ".htm" or ".html" (any case): the only download files that may
// legitimately be web pages. For any other name a text/html reply is a portal or error page.
bool IsWebPageName(const wxString& name);

// True when a Content-Type value is text/html (parameters and case ignored).
bool IsHtmlContentType(const char* contentType);

}  // namespace lf
