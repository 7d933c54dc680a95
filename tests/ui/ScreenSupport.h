// Helpers for tests that show real windows on the X display: dispatching the toolkit's events
// without a running main loop, taking a screenshot, and comparing pixels.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/colour.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/window.h>

#include "TempDir.h"
#include "WaitFor.h"

// Handles every pending toolkit and application event once.
inline void PumpEvents() {
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  if (active != nullptr) {
    active->YieldFor(wxEVT_CATEGORY_ALL);
    return;
  }
  wxEventLoop loop;
  wxEventLoopActivator activate(&loop);
  for (int i = 0; i < 50 && loop.Pending(); ++i) {
    loop.Dispatch();
  }
  loop.YieldFor(wxEVT_CATEGORY_ALL);
  wxTheApp->ProcessPendingEvents();
}

// The whole X screen as ImageMagick's import sees it; not ok when that fails.
inline wxImage TakeScreenshot(const test_support::TempDir& dir) {
  const std::string file = dir.File("screen.png");
  const std::string command = "import -silent -window root png24:'" + file + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) {
    return wxImage();
  }
  wxImage image;
  image.LoadFile(file, wxBITMAP_TYPE_PNG);
  return image;
}

inline wxColour PixelOf(const wxImage& image, const wxPoint& at) {
  if (!image.IsOk() || at.x < 0 || at.y < 0 || at.x >= image.GetWidth() ||
      at.y >= image.GetHeight()) {
    return wxColour();
  }
  return wxColour(image.GetRed(at.x, at.y), image.GetGreen(at.x, at.y), image.GetBlue(at.x, at.y));
}

// The colour of a window's client point on a screenshot.
inline wxColour ScreenPixel(const wxImage& screen, const wxWindow* window, const wxPoint& client) {
  return PixelOf(screen, window->ClientToScreen(client));
}

inline bool SameColour(const wxColour& a, const wxColour& b, int tolerance = 0) {
  return a.IsOk() && b.IsOk() && std::abs(a.Red() - b.Red()) <= tolerance &&
         std::abs(a.Green() - b.Green()) <= tolerance && std::abs(a.Blue() - b.Blue()) <= tolerance;
}

// Waits (dispatching events) until the screen shows `expected` at the window's client point.
inline bool WaitForScreenPixel(const test_support::TempDir& dir, const wxWindow* window,
                               const wxPoint& client, const wxColour& expected, int tolerance = 0) {
  return test_support::WaitFor([&] {
    PumpEvents();
    return SameColour(ScreenPixel(TakeScreenshot(dir), window, client), expected, tolerance);
  });
}

inline ::testing::AssertionResult ColourIs(const wxColour& actual, const wxColour& expected,
                                           int tolerance = 0) {
  if (SameColour(actual, expected, tolerance)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "colour " << actual.GetAsString(wxC2S_HTML_SYNTAX)
                                       << " is not " << expected.GetAsString(wxC2S_HTML_SYNTAX);
}
