// The embedded browser at the top of the download window, showing a page or an HTML text that
// the game configuration names.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxWebView;
class wxWindow;

// Creates the web view as a child of `parent` with a fresh automatic id, loads `content` when
// `isWebAddress` (as given, untrimmed) or shows it as an HTML document otherwise, raises it
// above its siblings and shows it. Null when no web view backend is available.
wxWebView* CreateWebPanelView(wxWindow* parent, const wxPoint& pos, const wxSize& size,
                              const wxString& content, bool isWebAddress);
