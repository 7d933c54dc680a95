/*
 * Converts between wxString and narrow bytes for logs, services and paths. Most of these
 * conversions try one encoding and fall back to another when the first gives nothing.
 */
#include "gear/text/NarrowText.h"

#include <wx/strconv.h>

#include "gear/text/PathConversion.h"

namespace lf::narrow_text {

namespace {

std::string Bytes(const wxScopedCharBuffer& buffer) {
  return std::string(buffer.data(), buffer.length());
}

}  // namespace

std::string ForLog(const wxString& text) {
  const wchar_t* wide = text.wc_str();
  // A first pass with no buffer measures the bytes; wxCONV_FAILED means the locale cannot hold
  // some character.
  const size_t length = wxConvLibc.FromWChar(nullptr, 0, wide, text.length());
  if (length != wxCONV_FAILED) {
    std::string narrow(length, '\0');
    if (length == 0 || wxConvLibc.FromWChar(&narrow[0], length, wide, text.length()) == length) {
      return narrow;
    }
  }
  std::string ascii;
  ascii.reserve(text.length());
  for (const wxUniChar c : text) {
    ascii += c.GetValue() > 127 ? '_' : static_cast<char>(c.GetValue());
  }
  return ascii;
}

std::string ForService(const wxString& text) {
  const wxScopedCharBuffer narrow = text.mb_str(wxConvLibc);
  // An empty result from non-empty text is how mb_str reports a failed conversion.
  if (narrow.length() == 0 && !text.empty()) return Utf8(text);
  return Bytes(narrow);
}

std::string ForPath(const wxString& text) {
  const wxScopedCharBuffer narrow = text.mb_str(PathConversion());
  if (narrow.length() == 0 && !text.empty()) return Utf8(text);
  return Bytes(narrow);
}

std::string Utf8(const wxString& text) { return Bytes(text.utf8_str()); }

wxString FromService(const std::string& bytes) {
  if (bytes.empty()) return wxString();
  wxString wide(bytes.data(), wxConvLibc, bytes.size());
  // Each step runs only when the one before gave nothing; Latin-1 maps every byte, so it ends the
  // chain.
  if (wide.empty()) wide = wxString::FromUTF8(bytes.data(), bytes.size());
  if (wide.empty()) wide = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
  return wide;
}

wxString FromUtf8(const std::string& bytes) {
  return wxString::FromUTF8(bytes.data(), bytes.size());
}

}  // namespace lf::narrow_text
