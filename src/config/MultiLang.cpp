#include "config/MultiLang.h"

#include <algorithm>
#include <stdexcept>

#include <expat.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/regex.h>
#include <wx/strconv.h>
#include <wx/xml/xml.h>

#include "config/MultiLangMessages.h"
#include "download/DocumentFetch.h"

namespace msg = multi_lang_messages;

namespace {

const char* const kKnownCodes[] = {"en", "pt", "es", "pl", "fr", "de", "tr", "it", "ko"};

const char* const kPlaceholderPattern = "\\$\\{[^\\}]*\\}";

// wxXmlDocument frees its nodes recursively, also the partial tree of a failed parse, so a
// document nested a million levels deep would overflow the stack. Real documents nest three deep.
constexpr int kMaxNestingDepth = 10000;
// wxXmlDocument grows a text node by copying it for every piece the parser hands over (a piece
// ends at each line break), so one long text costs time by the square of its length: 256 KiB of
// short lines take seconds, 1 MiB minutes. No user interface text comes near this bound.
constexpr size_t kMaxTextRun = 64 * 1024;

struct DocumentScan {
  XML_Parser parser = nullptr;
  int depth = 0;
  size_t textRun = 0;  // bytes of the text the real parse would gather into one node
  bool refused = false;
};

void Refuse(DocumentScan* scan) {
  scan->refused = true;
  XML_StopParser(scan->parser, XML_FALSE);
}

void XMLCALL OnScanStart(void* data, const XML_Char*, const XML_Char**) {
  auto* scan = static_cast<DocumentScan*>(data);
  scan->textRun = 0;
  if (++scan->depth > kMaxNestingDepth) Refuse(scan);
}

void XMLCALL OnScanEnd(void* data, const XML_Char*) {
  auto* scan = static_cast<DocumentScan*>(data);
  scan->textRun = 0;
  --scan->depth;
}

void XMLCALL OnScanText(void* data, const XML_Char*, int length) {
  auto* scan = static_cast<DocumentScan*>(data);
  scan->textRun += static_cast<size_t>(length);
  if (scan->textRun > kMaxTextRun) Refuse(scan);
}

void XMLCALL OnScanTextBoundary(void* data) { static_cast<DocumentScan*>(data)->textRun = 0; }

// Only nesting and text length are judged here; any other fault stops the real parse at the
// same place.
bool IsTooCostly(const char* data, size_t size) {
  DocumentScan scan;
  scan.parser = XML_ParserCreate(nullptr);
  if (!scan.parser) return true;
  XML_SetUserData(scan.parser, &scan);
  XML_SetElementHandler(scan.parser, OnScanStart, OnScanEnd);
  XML_SetCharacterDataHandler(scan.parser, OnScanText);
  XML_SetCdataSectionHandler(scan.parser, OnScanTextBoundary, OnScanTextBoundary);
  constexpr size_t kChunk = 1 << 20;
  size_t offset = 0;
  do {
    const size_t piece = std::min(kChunk, size - offset);
    const bool last = offset + piece == size;
    if (XML_Parse(scan.parser, data + offset, static_cast<int>(piece), last) != XML_STATUS_OK) {
      break;
    }
    offset += piece;
  } while (offset < size);
  XML_ParserFree(scan.parser);
  return scan.refused;
}

bool IsUtf8(const char* data, size_t size) {
  return wxMBConvStrictUTF8().ToWChar(nullptr, 0, data, size) != wxCONV_FAILED;
}

bool IsElement(const wxXmlNode* node, const char* name) {
  return node->GetType() == wxXML_ELEMENT_NODE && node->GetName().IsSameAs(name, false);
}

bool IsAsciiSpace(wxUniChar c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

wxString TrimAscii(const wxString& text) {
  size_t first = 0;
  size_t end = text.length();
  while (first < end && IsAsciiSpace(text[first])) ++first;
  while (end > first && IsAsciiSpace(text[end - 1])) --end;
  return text.substr(first, end - first);
}

// An invalid font when the description is empty or unreadable.
wxFont ReadFont(const wxString& description) {
  wxFont font;
  if (description.empty() || !font.SetNativeFontInfoUserDesc(description) || !font.IsOk()) {
    return wxFont();
  }
  return font;
}

wxColour ReadColour(const wxString& text) {
  wxColour colour;
  if (text.empty() || !colour.Set(text) || !colour.IsOk()) return wxColour(0, 0, 0);
  return colour;
}

}  // namespace

// The stock font exists only once the GUI library has started, which is after the application
// object (our owner) is constructed; GetDefaultFont resolves it when it is first needed.
MultiLang::MultiLang() : defaultColour_(0, 0, 0) {}

wxString MultiLang::ChooseLanguageCode() {
  return LanguageCodeFor(wxLocale::GetSystemLanguage());
}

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
  LoadFromBytes(FetchDocument(location, ThirdFailure::Throw), code);
}

void MultiLang::LoadFromBytes(const ByteBuffer& bytes, const wxString& code) {
  // A document fetched over HTTP ends with the zero byte the client appends.
  const size_t size = std::find(bytes.begin(), bytes.end(), '\0') - bytes.begin();
  if (size == 0) throw std::runtime_error(msg::kGetFailed);
  const char* data = bytes.data();
  if (!IsUtf8(data, size) || IsTooCostly(data, size)) throw std::runtime_error(msg::kLoadFailed);

  wxXmlDocument document;
  {
    wxLogNull quiet;  // the parser reports its errors through wxLogError
    wxMemoryInputStream input(data, size);
    if (!document.Load(input, "UTF-8", wxXMLDOC_NONE) || !document.GetRoot()) {
      throw std::runtime_error(msg::kLoadFailed);
    }
  }
  const wxXmlNode* root = document.GetRoot();

  std::unordered_map<wxString, wxString> messages;
  for (const wxXmlNode* lang = root->GetChildren(); lang; lang = lang->GetNext()) {
    if (!IsElement(lang, "lang") || !lang->GetAttribute("code").IsSameAs(code, false)) continue;
    for (const wxXmlNode* node = lang->GetChildren(); node; node = node->GetNext()) {
      if (!IsElement(node, "msg")) continue;
      messages.emplace(node->GetAttribute("id"), node->GetNodeContent());
    }
    break;
  }

  defaultFont_ = ReadFont(root->GetAttribute("font"));
  defaultColour_ = ReadColour(root->GetAttribute("color"));
  messages_.swap(messages);
}

wxString MultiLang::GetText(const wxString& key) const {
  const auto found = messages_.find(TrimAscii(key));
  if (found != messages_.end()) return found->second;
  return "${" + key + "}";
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
  while (placeholder.Matches(rest) && placeholder.GetMatch(&start, &length)) {
    result += rest.substr(0, start);
    result += GetText(rest.substr(start + 2, length - 3));
    rest.erase(0, start + length);
  }
  result += rest;
  return result;
}

const wxFont& MultiLang::GetDefaultFont() const {
  return defaultFont_.IsOk() ? defaultFont_ : *wxNORMAL_FONT;
}
