// How the skinned controls measure a text of one or more lines.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxDC;

// Width and height of `text` in the font selected into `dc`: the height is one line height
// times the number of lines (1 + the line feeds), the width that of the line with the most
// characters (the first of equals), which is not always the widest line in pixels.
wxSize MeasureTextBlock(const wxDC& dc, const wxString& text);
