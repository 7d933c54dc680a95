/*
 * Loads one language's user-interface texts from the multi-language XML document and expands
 * "${KEY}" placeholders with them. Load picks a language code (the system language unless one is
 * given), fetches the bytes within the required start-up fetch bounds and passes them to
 * LoadFromBytes. LoadFromBytes keeps the messages of the matching lang element plus the root's
 * font and colour. After that, GetText, HasText and Expand only read the stored map.
 */
#include "config/MultiLang.h"

#include <stdexcept>

#include <wx/intl.h>
#include <wx/regex.h>
#include <wx/xml/xml.h>

#include "config/MultiLangMessages.h"
#include "config/XmlDocument.h"
#include "download/DocumentFetch.h"

using lf::FetchDocument;
using lf::IsElementNamed;
using lf::LengthToFirstZero;
using lf::LoadXmlDocument;
using lf::RequestControl;
using lf::ThirdFailure;
using lf::TrimAscii;
using lf::XmlLimits;

namespace msg = multi_lang_messages;

namespace {

// The language prefix is compared with these case-insensitively; a known language outside this
// list becomes "ko".
const char* const kKnownCodes[] = {"en", "pt", "es", "pl", "fr", "de", "tr", "it", "ko"};

const char* const kPlaceholderPattern = "\\$\\{[^\\}]*\\}";

// No user interface text comes near this bound; a longer one would make loading take minutes.
const XmlLimits kLimits{10000, 64 * 1024};

}  // namespace

MultiLang::MultiLang() = default;

wxString MultiLang::ChooseLanguageCode() { return LanguageCodeFor(wxLocale::GetSystemLanguage()); }

// Worked cases: "pt_BR" gives "pt"; "ja_JP" gives "ja", which is not listed, so "ko";
// wxLANGUAGE_UNKNOWN, or an id with no language info, gives "en".
wxString MultiLang::LanguageCodeFor(int language) {
  const wxLanguageInfo* info =
      language == wxLANGUAGE_UNKNOWN ? nullptr : wxLocale::GetLanguageInfo(language);
  if (!info) return "en";
  wxString code = info->CanonicalName;
  const int separator = code.Find('_');
  if (separator != wxNOT_FOUND) code = code.Left(separator).Lower();
  for (const char* known : kKnownCodes) {
    if (code.IsSameAs(known, false)) return code;
  }
  return "ko";
}

void MultiLang::Load(const wxString& location) { Load(location, ChooseLanguageCode()); }

void MultiLang::Load(const wxString& location, const wxString& code) {
  RequestControl control(lf::startup_fetch::kRequiredTotal);
  LoadFromBytes(
      FetchDocument(location, ThirdFailure::Throw, &control, lf::startup_fetch::Required()), code);
}

void MultiLang::LoadFromBytes(const ByteBuffer& bytes, const wxString& code) {
  // Bytes after the first zero are ignored; an empty buffer or one starting with zero fails with
  // kGetFailed before any parsing.
  const size_t size = LengthToFirstZero(bytes.data(), bytes.size());
  if (size == 0) throw std::runtime_error(msg::kGetFailed);
  wxXmlDocument document;
  if (!LoadXmlDocument(bytes.data(), size, document, kLimits)) {
    throw std::runtime_error(msg::kLoadFailed);
  }
  const wxXmlNode* root = document.GetRoot();

  std::unordered_map<wxString, wxString> messages;
  // Only the first lang element whose code matches (ignoring case) is read, then the loop breaks.
  // With no match the map stays empty, so every GetText returns its placeholder. emplace keeps the
  // first of duplicate ids.
  for (const wxXmlNode* lang = root->GetChildren(); lang; lang = lang->GetNext()) {
    if (!IsElementNamed(lang, "lang") || !lang->GetAttribute("code").IsSameAs(code, false))
      continue;
    for (const wxXmlNode* node = lang->GetChildren(); node; node = node->GetNext()) {
      if (!IsElementNamed(node, "msg")) continue;
      messages.emplace(node->GetAttribute("id"), node->GetNodeContent());
    }
    break;
  }

  defaultFontText_ = root->GetAttribute("font");
  defaultColourText_ = root->GetAttribute("color");
  // The map is built locally and swapped in last, so a throw while fetching or parsing leaves the
  // earlier texts in place.
  messages_.swap(messages);
}

wxString MultiLang::GetText(const wxString& key) const {
  const auto found = messages_.find(TrimAscii(key));
  if (found != messages_.end()) return found->second;
  return "${" + key + "}";
}

bool MultiLang::HasText(const wxString& key) const {
  return messages_.find(TrimAscii(key)) != messages_.end();
}

wxString MultiLang::Expand(const wxString& text) const {
  if (text.empty()) return wxString();
  // Compiled per call: a wxRegEx keeps its last match, so one shared object would not be
  // safe to use from two threads.
  wxRegEx placeholder(kPlaceholderPattern, wxRE_ADVANCED | wxRE_ICASE);
  wxString result;
  wxString rest = text;
  size_t start = 0;
  size_t length = 0;
  // Example: for "Hi ${NAME}!", start is 3 and length 7, so the key is rest.substr(5, 4), "NAME",
  // without the "${" and "}".
  while (placeholder.Matches(rest) && placeholder.GetMatch(&start, &length)) {
    result += rest.substr(0, start);
    result += GetText(rest.substr(start + 2, length - 3));
    // Erasing past the match means replaced text is never scanned again, so a returned "${key}"
    // for a missing key cannot loop.
    rest.erase(0, start + length);
  }
  result += rest;
  return result;
}
