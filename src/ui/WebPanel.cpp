#include "ui/WebPanel.h"

#include <wx/webview.h>

wxWebView* CreateWebPanelView(wxWindow* parent, const wxPoint& pos, const wxSize& size,
                              const wxString& content, bool isWebAddress) {
  // The configuration names the Internet Explorer backend; where it does not exist the
  // platform's own backend answers the same calls.
  const char* backend = wxWebView::IsBackendAvailable(wxWebViewBackendIE)
                            ? wxWebViewBackendIE
                            : wxWebViewBackendDefault;
  wxWebView* view = wxWebView::New(parent, wxWindow::NewControlId(), "about:blank", pos, size,
                                   backend, wxBORDER_NONE, "wxWebView");
  if (view == nullptr) {
    return nullptr;
  }
  if (isWebAddress) {
    view->LoadURL(content);
  } else {
    view->SetPage(content, wxEmptyString);
  }
  view->Raise();
  view->Show(true);
  return view;
}
