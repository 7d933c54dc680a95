// Loading the start-up XML documents, and the small text rules they share.
#pragma once

#include <cstddef>

#include <wx/string.h>

class wxXmlDocument;
class wxXmlNode;

namespace lf {

struct XmlLimits {
  // wxXmlDocument frees its nodes recursively, also the partial tree of a failed parse, so a
  // document nested a million levels deep would overflow the stack. Real documents nest three
  // or four deep.
  int maxDepth = 10000;
  // wxXmlDocument grows a text node by copying it for every piece the parser hands over (a
  // piece ends at each line break), so one long text costs time by the square of its length.
  // 0 sets no bound.
  size_t maxTextRun = 0;
};

// Parses `size` bytes of UTF-8 into `document`. False when the bytes are empty, not UTF-8,
// not well-formed, have no root, or pass a limit. Nothing is logged.
bool LoadXmlDocument(const char* data, size_t size, wxXmlDocument& document,
                     const XmlLimits& limits = {});

// The bytes before the first zero: a document fetched over HTTP ends with the zero byte the
// client appends as a terminator.
size_t LengthToFirstZero(const char* data, size_t size);

// An element whose name equals `name` without regard to case.
bool IsElementNamed(const wxXmlNode* node, const char* name);

bool IsAsciiSpace(wxUniChar c);
// Without leading and trailing ASCII white space.
wxString TrimAscii(const wxString& text);

}  // namespace lf
