#include "ui/WebPanel.h"

#include <memory>

#include <wx/app.h>
#include <wx/clntdata.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/webview.h>

#include "gear/log/Logger.h"
#include "ui/WindowMessages.h"

namespace lf {

namespace {

// Loads the panel has finished, counted by its load and error events.
struct WebPanelLoads : wxClientData {
  int finished = 0;
  // The content waits for the view's first page to finish.
  bool contentWaits = false;
};

// The view first loads its initial "about:blank", then the content: both must be over. (A
// failed load may be followed by a second event for the same load; one more is harmless.)
constexpr int kLoadsBeforeReady = 2;

void GiveContent(wxWebView* view, const wxString& content, bool isWebAddress) {
  if (isWebAddress) {
    view->LoadURL(content);
  } else {
    view->SetPage(content, wxEmptyString);
  }
}

}  // namespace

wxWebView* CreateWebPanelView(wxWindow* parent, const wxPoint& pos, const wxSize& size,
                              const wxString& content, bool isWebAddress) {
  // The configuration names the Internet Explorer backend; where it does not exist the
  // platform's own backend answers the same calls.
  const char* backend = wxWebView::IsBackendAvailable(wxWebViewBackendIE) ? wxWebViewBackendIE
                                                                          : wxWebViewBackendDefault;
  wxWebView* view = wxWebView::New(backend);
  if (view == nullptr) {
    return nullptr;
  }
  // Only counted, never handled: the backend keeps its default behaviour for every event.
  // Bound before the view exists, so that a first page finished inside Create is counted.
  auto* loads = new WebPanelLoads;
  view->SetClientObject(loads);
  auto count = [view, loads, content, isWebAddress](wxWebViewEvent& event) {
    ++loads->finished;
    if (loads->contentWaits) {
      loads->contentWaits = false;
      // After the backend's own handling of this event, not inside it.
      view->CallAfter([view, content, isWebAddress] { GiveContent(view, content, isWebAddress); });
    }
    event.Skip();
  };
  view->Bind(wxEVT_WEBVIEW_LOADED, count);
  view->Bind(wxEVT_WEBVIEW_ERROR, count);
  bool created = false;
  {
    wxLogNull quiet;  // a backend that cannot start would show its own error box
    created = view->Create(parent, wxWindow::NewControlId(), "about:blank", pos, size,
                           wxBORDER_NONE, "wxWebView");
  }
  if (!created) {
    Logger::WarnLog(window_messages::kWebPanelFailed);
    view->Destroy();
    return nullptr;
  }
  // A backend that is still busy with its first page (Internet Explorer) would lose a page
  // written into the document it has not made yet, or see it replaced by the blank one.
  if (loads->finished == 0 && view->IsBusy()) {
    loads->contentWaits = true;
  } else {
    GiveContent(view, content, isWebAddress);
  }
  view->Raise();
  view->Show(true);
  return view;
}

bool WaitForWebPanel(wxWebView* panel, std::chrono::milliseconds limit) {
  if (panel == nullptr) {
    return true;
  }
  const auto* loads = dynamic_cast<const WebPanelLoads*>(panel->GetClientObject());
  // IsBusy alone is not enough: it stays false until the toolkit's events have started the
  // load, and only dispatching them lets the load go on.
  auto ready = [&] {
    return (loads == nullptr || loads->finished >= kLoadsBeforeReady) && !panel->IsBusy();
  };
  // Start-up runs before the main loop exists; later the active loop dispatches.
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  std::unique_ptr<wxEventLoopBase> own;
  std::unique_ptr<wxEventLoopActivator> activate;
  if (loop == nullptr) {
    own = std::make_unique<wxEventLoop>();
    activate = std::make_unique<wxEventLoopActivator>(own.get());
    loop = own.get();
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    loop->DispatchTimeout(10);
    if (wxTheApp != nullptr) {
      wxTheApp->ProcessPendingEvents();
    }
  }
  return true;
}

void DestroyWebPanel(wxWebView* panel) {
  if (panel == nullptr) {
    return;
  }
  panel->Stop();
  panel->Destroy();
}

}  // namespace lf
