// The web panel on a real WebKit view: what the skin's "webview" entry makes it load or show,
// and when the wait before the window is first shown ends.
#include "ui/WebPanel.h"

#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/webview.h>

#include "HttpTestServer.h"
#include "ScreenSupport.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "config/Window.h"
#include "ui/DownloadWindowHelper.h"
#include "ui/RegularWindow.h"

using lf::WaitForWebPanel;
using test_support::HttpReply;
using test_support::HttpTestServer;
using test_support::SandboxTest;

namespace {

const char kPageText[] = "served page";

// A skin frame built by the layout helper, as the window gets it; HOME and XDG_* point into
// the sandbox because WebKit writes its caches and data there.
class WebKitPanelTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    server_.Route("/page.html", HttpReply::Text(std::string("<html><body><p>") + kPageText +
                                                "</p></body></html>"));
  }

  void TearDown() override {
    if (frame_ != nullptr) {
      frame_->Destroy();
      wxTheApp->ProcessIdle();
      PumpEvents();
    }
    SandboxTest::TearDown();
  }

  // Builds the frame and the panel from a skin whose "webview" entry holds `text`.
  wxWebView* CreatePanel(const wxString& text, const wxString& id = "webview") {
    ControlEntry entry;
    entry.id = id;
    entry.text = text;
    skin_.ctrls.push_back(entry);
    helper_.SetSkin(&skin_);
    helper_.CreateFrame(&frame_);
    helper_.SetParentFrame(frame_);
    wxWebView* panel = nullptr;
    helper_.CreateWebPanel(wxPoint(0, 35), wxSize(620, 315), &panel);
    return panel;
  }

  // The text of the shown document's body.
  static wxString BodyText(wxWebView* panel) {
    wxString text;
    if (!panel->RunScript("document.body ? document.body.innerText : ''", &text)) {
      return "<script failed>";
    }
    return text.Trim(true).Trim(false);
  }

  HttpTestServer server_;
  Window skin_;
  DownloadWindowHelper helper_;
  RegularWindow* frame_ = nullptr;
};

TEST_F(WebKitPanelTest, EntryTextIsLoadedOrShownAsHtml) {
  const std::string page = server_.Url("/page.html");
  std::string capitals = page;
  capitals.replace(0, 4, "HTTP");
  struct Case {
    std::string text;
    bool loaded;        // fetched from the server rather than shown as HTML
    std::string shown;  // the body text on the panel
  } const cases[] = {
      {page, true, kPageText},
      {"<p>a <b>fragment</b></p>", false, "a fragment"},
      {"plain words", false, "plain words"},
      {capitals, false, capitals},
      {"http:/" + page.substr(7), false, "http:/" + page.substr(7)},  // one slash short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const size_t before = server_.RequestCount();
    wxWebView* panel = CreatePanel(c.text);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->IsShown());
    EXPECT_EQ(panel->GetPosition(), wxPoint(0, 35));
    EXPECT_EQ(panel->GetSize(), wxSize(620, 315));
    EXPECT_EQ(panel->GetName(), "wxWebView");
    ASSERT_TRUE(WaitForWebPanel(panel));
    EXPECT_FALSE(panel->IsBusy());
    EXPECT_EQ(BodyText(panel), wxString::FromUTF8(c.shown));
    if (c.loaded) {
      ASSERT_EQ(server_.RequestCount(), before + 1);
      EXPECT_EQ(server_.Requests().back().target, "/page.html");
      EXPECT_EQ(panel->GetCurrentURL(), wxString(page));
    } else {
      EXPECT_EQ(server_.RequestCount(), before);
    }
    frame_->Destroy();
    frame_ = nullptr;
    skin_.ctrls.clear();
  }
}

TEST_F(WebKitPanelTest, RefusedConnectionCountsAsFinished) {
  const std::string address =
      "http://127.0.0.1:" + std::to_string(HttpTestServer::UnusedPort()) + "/";
  wxWebView* panel = CreatePanel(address);
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(WaitForWebPanel(panel));
}

}  // namespace
