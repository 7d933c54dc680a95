// The web panel on the system's own web view (WebKit on Linux, Internet Explorer on Windows):
// which entry makes one, where it stands, and that the wait before the window is first shown
// ends for a page that never does, with the toolkit's events going on meanwhile.
#include "ui/WebPanel.h"

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/webview.h>

#include "HttpTestServer.h"
#include "ScreenSupport.h"
#include "WindowSandbox.h"
#include "config/Window.h"
#include "ui/DownloadWindowHelper.h"
#include "ui/RegularWindow.h"

using lf::DestroyWebPanel;
using lf::WaitForWebPanel;
using test_support::HttpReply;
using test_support::HttpTestServer;

namespace {

// A skin frame built by the layout helper, as the window gets it; on Linux the user's folders
// are in the sandbox because WebKit writes its caches and data there.
class WebPanelTest : public ui_test::WindowSandboxTest {
 protected:
  void TearDown() override {
    if (frame_ != nullptr) {
      DestroyWebPanel(panel_);
      frame_->Destroy();
      wxTheApp->ProcessIdle();
      PumpEvents();
    }
    WindowSandboxTest::TearDown();
  }

  // Builds the frame and the panel from a skin whose entry `id` holds `text`.
  wxWebView* CreatePanel(const wxString& text, const wxString& id = "webview") {
    ControlEntry entry;
    entry.id = id;
    entry.text = text;
    skin_.ctrls.push_back(entry);
    helper_.SetSkin(&skin_);
    helper_.CreateFrame(&frame_);
    helper_.SetParentFrame(frame_);
    helper_.CreateWebPanel(wxPoint(0, 35), wxSize(620, 315), &panel_);
    return panel_;
  }

  std::unique_ptr<HttpTestServer> server_ = std::make_unique<HttpTestServer>();
  Window skin_;
  DownloadWindowHelper helper_;
  RegularWindow* frame_ = nullptr;
  wxWebView* panel_ = nullptr;
};

TEST_F(WebPanelTest, WithoutEntryNoPanel) {
  wxWebView* panel = CreatePanel("<p>not for the panel</p>", "webviews");
  EXPECT_EQ(panel, nullptr);
  EXPECT_TRUE(frame_->GetChildren().empty());
  EXPECT_TRUE(WaitForWebPanel(nullptr));
}

TEST_F(WebPanelTest, StalledPageStandsInPlaceAndTheWaitGivesUpWithoutFreezing) {
  HttpReply stalled = HttpReply::Text("<p>late</p>");
  stalled.stall = HttpTestServer::kClientTimeout;
  server_->Route("/stalled.html", stalled);
  wxWebView* panel = CreatePanel(server_->Url("/stalled.html"));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetParent(), frame_);
  EXPECT_EQ(panel->GetPosition(), wxPoint(0, 35));
  EXPECT_EQ(panel->GetSize(), wxSize(620, 315));
  EXPECT_EQ(panel->GetName(), "wxWebView");
  EXPECT_TRUE(panel->IsShown());
  frame_->Show();
  bool handled = false;
  wxTheApp->CallAfter([&] { handled = true; });
  EXPECT_FALSE(WaitForWebPanel(panel, std::chrono::seconds(2)));
  EXPECT_TRUE(handled) << "events were not dispatched while waiting";
  // The window still answers after the wait.
  handled = false;
  wxTheApp->CallAfter([&] { handled = true; });
  PumpEvents();
  EXPECT_TRUE(handled);
  // A load that ends later, here by the server going away, still ends the wait. (Internet
  // Explorer would report it even to a destroyed view.)
  server_.reset();
  EXPECT_TRUE(WaitForWebPanel(panel));
}

}  // namespace
