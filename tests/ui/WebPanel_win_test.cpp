// The web panel on Windows: the Internet Explorer backend takes the skin's entry, and the wait
// before the window shows ends whatever the browser makes of it (wine's has no engine: its panel
// stays an empty box that never finishes an HTML text).
#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/webview.h>

#include "HttpTestServer.h"
#include "ScreenSupport.h"
#include "config/Window.h"
#include "ui/DownloadWindowHelper.h"
#include "ui/RegularWindow.h"
#include "ui/WebPanel.h"

using lf::DestroyWebPanel;
using lf::WaitForWebPanel;
using test_support::HttpReply;
using test_support::HttpTestServer;

namespace {

TEST(WebPanelOnWindows, TheInternetExplorerBackendTakesTheEntryAndTheWindowGoesOn) {
  HttpTestServer server;
  server.Route("/page.html", HttpReply::Text("<html><body><p>served</p></body></html>"));
  for (const std::string& text :
       {std::string("<p>a <b>fragment</b></p>"), server.Url("/page.html")}) {
    SCOPED_TRACE(text);
    Window skin;
    ControlEntry entry;
    entry.id = "webview";
    entry.text = wxString::FromUTF8(text);
    skin.ctrls.push_back(entry);
    DownloadWindowHelper helper;
    helper.SetSkin(&skin);
    RegularWindow* frame = nullptr;
    helper.CreateFrame(&frame);
    helper.SetParentFrame(frame);
    wxWebView* panel = nullptr;
    helper.CreateWebPanel(wxPoint(0, 35), wxSize(620, 315), &panel);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(wxString(panel->GetClassInfo()->GetClassName()), "wxWebViewIE");
    frame->Show();
    WaitForWebPanel(panel, std::chrono::seconds(2));
    bool handled = false;
    wxTheApp->CallAfter([&] { handled = true; });
    PumpEvents();
    EXPECT_TRUE(handled) << "the window no longer answers";
    EXPECT_TRUE(frame->IsShown());
    DestroyWebPanel(panel);
    frame->Destroy();
    wxTheApp->ProcessIdle();
    PumpEvents();
  }
}

}  // namespace
