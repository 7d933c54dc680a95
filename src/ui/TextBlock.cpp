#include "ui/TextBlock.h"

#include <wx/dc.h>
#include <wx/tokenzr.h>

wxSize MeasureTextBlock(const wxDC& dc, const wxString& text) {
  // The line height is that of the text as one line; measuring it with the line feeds in
  // would give the height of the whole block on toolkits that lay out line breaks.
  wxString oneLine = text;
  oneLine.Replace("\n", wxEmptyString);
  const int lineHeight = dc.GetTextExtent(oneLine).GetHeight();
  const int lines = 1 + static_cast<int>(text.Freq(wxT('\n')));

  wxString longest;
  wxStringTokenizer pieces(text, "\n");
  while (pieces.HasMoreTokens()) {
    const wxString piece = pieces.GetNextToken();
    if (piece.length() > longest.length()) {
      longest = piece;
    }
  }
  const int width = longest.empty() ? 0 : dc.GetTextExtent(longest).GetWidth();
  return wxSize(width, lineHeight * lines);
}
