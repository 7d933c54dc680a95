// Helpers for tests that show real windows on the display: dispatching the toolkit's events
// without a running main loop, taking a screenshot, comparing pixels, and moving the pointer.
#pragma once

#include <cstdlib>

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

// The whole screen as it shows now; not ok when it cannot be read. Linux: the X screen through
// ImageMagick's import. Windows: the screen's device context.
wxImage TakeScreenshot(const test_support::TempDir& dir);

// The pointer and the left button as a user moves and presses them, at screen coordinates
// (Linux: xdotool on the X display; Windows: the system's input queue). False when that fails.
// `waitUntilThere` returns only once the pointer is there.
bool MovePointer(const wxPoint& screen, bool waitUntilThere = false);
bool PressLeftButton();
bool ReleaseLeftButton();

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
