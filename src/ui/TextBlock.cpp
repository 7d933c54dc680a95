#include "ui/TextBlock.h"

#include <functional>

#include <wx/dc.h>
#include <wx/font.h>
#include <wx/tokenzr.h>
#include <wx/window.h>

namespace lf {

namespace {

using Extent = std::function<wxSize(const wxString&)>;

wxSize MeasureWith(const Extent& extent, const wxString& text) {
  // The line height is that of the text as one line; measuring it with the line feeds in
  // would give the height of the whole block on toolkits that lay out line breaks.
  wxString oneLine = text;
  oneLine.Replace("\n", wxEmptyString);
  const int lineHeight = extent(oneLine).GetHeight();
  const int lines = 1 + static_cast<int>(text.Freq(wxT('\n')));

  wxString longest;
  wxStringTokenizer pieces(text, "\n");
  while (pieces.HasMoreTokens()) {
    const wxString piece = pieces.GetNextToken();
    if (piece.length() > longest.length()) {
      longest = piece;
    }
  }
  const int width = longest.empty() ? 0 : extent(longest).GetWidth();
  return wxSize(width, lineHeight * lines);
}

}  // namespace

wxSize MeasureTextBlock(const wxDC& dc, const wxString& text) {
  return MeasureWith([&dc](const wxString& piece) { return dc.GetTextExtent(piece); }, text);
}

wxSize MeasureTextBlock(const wxWindow& window, const wxFont& font, const wxString& text) {
  return MeasureWith(
      [&](const wxString& piece) {
        int width = 0, height = 0;
        window.GetTextExtent(piece, &width, &height, nullptr, nullptr,
                             font.IsOk() ? &font : nullptr);
        return wxSize(width, height);
      },
      text);
}

void RepaintNow(wxWindow& window) {
  window.Refresh(false);
  window.Update();
}

}  // namespace lf
