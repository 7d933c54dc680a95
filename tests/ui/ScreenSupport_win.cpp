/*
 * Reads the screen and drives the pointer through the Windows API. The screenshot copies the
 * screen's device context into a 24-bit bitmap, so the temporary folder goes unused; pointer
 * actions are single inputs posted with SendInput.
 */
#include "ScreenSupport.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>

// After the toolkit's headers, which bring it with their own order and undo its macros.
#include <windows.h>

namespace {

bool Send(INPUT input) { return SendInput(1, &input, sizeof(input)) == 1; }

INPUT MouseInput(DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  return input;
}

}  // namespace

wxImage TakeScreenshot(const test_support::TempDir&) {
  wxScreenDC screen;
  const wxSize size = screen.GetSize();
  wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
  {
    wxMemoryDC memory(bitmap);
    if (!memory.Blit(0, 0, size.GetWidth(), size.GetHeight(), &screen, 0, 0)) return wxImage();
  }
  return bitmap.ConvertToImage();
}

bool MovePointer(const wxPoint& screen, bool waitUntilThere) {
  // Absolute input counts in 65536ths of the primary screen.
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  if (width <= 1 || height <= 1) return false;
  INPUT input = MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE);
  // Example: on a screen 1920 pixels wide, x 959 becomes 959 * 65535 / 1919, rounded by MulDiv to
  // 32750, near the middle.
  input.mi.dx = MulDiv(screen.x, 65535, width - 1);
  input.mi.dy = MulDiv(screen.y, 65535, height - 1);
  if (!Send(input)) return false;
  if (!waitUntilThere) return true;
  // Polls for about one second, 200 times at 5 ms apart, until the system reports the cursor at
  // the exact point.
  for (int i = 0; i < 200; ++i) {
    POINT at{};
    if (GetCursorPos(&at) && at.x == screen.x && at.y == screen.y) return true;
    Sleep(5);
  }
  return false;
}

bool PressLeftButton() { return Send(MouseInput(MOUSEEVENTF_LEFTDOWN)); }

bool ReleaseLeftButton() { return Send(MouseInput(MOUSEEVENTF_LEFTUP)); }
