// How the skinned controls measure a text of one or more lines.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxDC;
class wxFont;
class wxWindow;

namespace lf {

// Width and height of `text` in the font selected into `dc`: the height is one line height
// times the number of lines (1 + the line feeds), the width that of the line with the most
// characters (the first of equals), which is not always the widest line in pixels.
wxSize MeasureTextBlock(const wxDC& dc, const wxString& text);

// The same measure taken outside painting, from the window's own text layout in `font` (the
// window's font when `font` is not ok), so that a control can fit its text before it paints.
wxSize MeasureTextBlock(const wxWindow& window, const wxFont& font, const wxString& text);

// Asks the toolkit to repaint the whole window now: the paint handler does the drawing, inside
// the window, as the window system expects (drawing outside a paint event is never shown on
// some, and lands outside the window on others).
void RepaintNow(wxWindow& window);

}  // namespace lf
