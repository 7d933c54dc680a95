// The embedded browser at the top of the download window, showing a page or an HTML text that
// the game configuration names. User-interface thread only.
#pragma once

#include <chrono>

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxWebView;
class wxWindow;

namespace lf {

// Longest wait for the panel's page before the window is first shown.
inline constexpr std::chrono::milliseconds kWebPanelWaitLimit{5000};

// Creates the web view as a child of `parent` with a fresh automatic id, loads `content` when
// `isWebAddress` (as given, untrimmed) or shows it as an HTML document otherwise, raises it
// above its siblings and shows it; a backend still busy with its first page gets the content
// once that page has finished. Null when no web view backend is available or it cannot start
// (logged as a warning).
wxWebView* CreateWebPanelView(wxWindow* parent, const wxPoint& pos, const wxSize& size,
                              const wxString& content, bool isWebAddress);

// Waits until the panel has finished loading what CreateWebPanelView gave it (a page that fails
// to load counts as finished), dispatching the toolkit's events meanwhile so that the page can
// load and the program stays responsive. Gives up after `limit`, so a page that never finishes
// cannot hold the window back. True when finished (or for a null panel), false when it gave up.
bool WaitForWebPanel(wxWebView* panel, std::chrono::milliseconds limit = kWebPanelWaitLimit);

// Stops what the panel still loads, then destroys it. The Internet Explorer backend leaves the
// browser's event connection in place after the view is gone: a load that ended later would
// report to the destroyed view.
void DestroyWebPanel(wxWebView* panel);

}  // namespace lf
