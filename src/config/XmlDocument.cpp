/*
 * Loads start-up XML from a byte buffer in three steps: a strict UTF-8 check, a quick expat scan
 * that only enforces the nesting and text-run limits, then the real wxXmlDocument parse of the
 * same bytes. The scan's callbacks share one Scan record through the parser's user data and stop
 * the parser as soon as a limit is passed. Small helpers measure bytes up to a terminating zero,
 * match element names without case and trim ASCII white space.
 */
#include "config/XmlDocument.h"

#include <algorithm>

#include <expat.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/strconv.h>
#include <wx/xml/xml.h>

namespace lf {

namespace {

// State shared by the expat callbacks through XML_SetUserData; `limits` points to the caller's
// XmlLimits, which outlives the scan.
struct Scan {
  XML_Parser parser = nullptr;
  const XmlLimits* limits = nullptr;
  int depth = 0;
  size_t textRun = 0;  // bytes of the text the real parse would gather into one node
  bool refused = false;
};

// The flag is set before stopping because PassesLimits leaves its loop on any failed status, and
// only `refused` tells a passed limit from an ordinary syntax fault, which it lets through to the
// real parse.
void Refuse(Scan* scan) {
  scan->refused = true;
  XML_StopParser(scan->parser, XML_FALSE);
}

// A start tag ends the current text run; depth counts open elements, so with maxDepth 10000 the
// 10001st nested start tag stops the scan.
void XMLCALL OnStart(void* data, const XML_Char*, const XML_Char**) {
  auto* scan = static_cast<Scan*>(data);
  scan->textRun = 0;
  if (++scan->depth > scan->limits->maxDepth) Refuse(scan);
}

void XMLCALL OnEnd(void* data, const XML_Char*) {
  auto* scan = static_cast<Scan*>(data);
  scan->textRun = 0;
  --scan->depth;
}

// Expat hands one text over in several pieces; they add up until an element or CDATA boundary
// resets the count. A maxTextRun of 0 skips the check.
void XMLCALL OnText(void* data, const XML_Char*, int length) {
  auto* scan = static_cast<Scan*>(data);
  scan->textRun += static_cast<size_t>(length);
  if (scan->limits->maxTextRun != 0 && scan->textRun > scan->limits->maxTextRun) Refuse(scan);
}

// Both ends of a CDATA section start a new run, as element boundaries do.
void XMLCALL OnTextBoundary(void* data) { static_cast<Scan*>(data)->textRun = 0; }

// A quick pass that judges only the limits; any other fault stops the real parse at the same
// place.
bool PassesLimits(const char* data, size_t size, const XmlLimits& limits) {
  Scan scan;
  scan.limits = &limits;
  scan.parser = XML_ParserCreate(nullptr);
  if (!scan.parser) return false;
  XML_SetUserData(scan.parser, &scan);
  XML_SetElementHandler(scan.parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(scan.parser, OnText);
  XML_SetCdataSectionHandler(scan.parser, OnTextBoundary, OnTextBoundary);
  // At most 1 MiB per call keeps each length within the int XML_Parse takes; 2.5 MiB goes as 1
  // MiB, 1 MiB, then 0.5 MiB marked final.
  constexpr size_t kChunk = 1 << 20;
  size_t offset = 0;
  do {
    const size_t piece = std::min(kChunk, size - offset);
    const bool last = offset + piece == size;
    if (XML_Parse(scan.parser, data + offset, static_cast<int>(piece), last) != XML_STATUS_OK) {
      // A syntax error or a stop by Refuse both end the loop; only `refused` decides the result.
      break;
    }
    offset += piece;
  } while (offset < size);
  XML_ParserFree(scan.parser);
  return !scan.refused;
}

}  // namespace

bool LoadXmlDocument(const char* data, size_t size, wxXmlDocument& document,
                     const XmlLimits& limits) {
  // ToWChar with no output buffer only measures the conversion, so this refuses bytes that are not
  // strict UTF-8 without converting them.
  if (size == 0 || wxMBConvStrictUTF8().ToWChar(nullptr, 0, data, size) == wxCONV_FAILED) {
    return false;
  }
  if (!PassesLimits(data, size, limits)) return false;
  wxLogNull quiet;  // the parser reports its errors through wxLogError
  wxMemoryInputStream input(data, size);
  // A document that parses but has no root element still fails.
  return document.Load(input, "UTF-8", wxXMLDOC_NONE) && document.IsOk() &&
         document.GetRoot() != nullptr;
}

// With no zero byte the whole size is returned.
size_t LengthToFirstZero(const char* data, size_t size) {
  return static_cast<size_t>(std::find(data, data + size, '\0') - data);
}

bool IsElementNamed(const wxXmlNode* node, const char* name) {
  // Text, comment and other non-element nodes never match, whatever their name.
  return node->GetType() == wxXML_ELEMENT_NODE && node->GetName().IsSameAs(name, false);
}

bool IsAsciiSpace(wxUniChar c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Trims by index from both ends; a text of only white space gives an empty string because `end`
// stops at `first`.
wxString TrimAscii(const wxString& text) {
  size_t first = 0;
  size_t end = text.length();
  while (first < end && IsAsciiSpace(text[first])) ++first;
  while (end > first && IsAsciiSpace(text[end - 1])) --end;
  return text.substr(first, end - first);
}

}  // namespace lf
