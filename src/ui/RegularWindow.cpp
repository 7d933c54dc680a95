/*
 * Draws the background picture, then an optional one-pixel focus ring, in a borderless shaped
 * frame sized to that picture; SetFocusRing stores the ring and invalidates the old and new
 * rectangles so that OnPaint redraws them.
 */
#include "ui/RegularWindow.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/pen.h>

#include "ui/BuiltinPictures.h"

namespace {

// An invalid picture gives wxDefaultSize, which leaves the size to the toolkit.
wxSize SizeOf(const wxImage& image) { return image.IsOk() ? image.GetSize() : wxDefaultSize; }

}  // namespace

RegularWindow::RegularWindow(wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxImage& background, const wxIcon& icon)
    : wxFrame(parent, id, title, wxDefaultPosition, SizeOf(background),
              wxBORDER_NONE | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxFRAME_SHAPED, "frame"),
      background_(background) {
  if (icon.IsOk()) {
    SetIcon(icon);
  } else {
    const wxIcon builtin = LoadBuiltinIcon();
    if (builtin.IsOk()) {
      SetIcon(builtin);
    }
  }
  Bind(wxEVT_PAINT, &RegularWindow::OnPaint, this);
  // Erasing is swallowed, since the picture is drawn over the window anyway.
  Bind(wxEVT_ERASE_BACKGROUND, &RegularWindow::OnEraseBackground, this);
  Bind(wxEVT_CLOSE_WINDOW, &RegularWindow::OnClose, this);
  Attach(this, this);
}

void RegularWindow::SetFocusRing(const wxRect& ring, const wxColour& colour) {
  // With the same ring and colour, nothing is repainted.
  if (ring == ring_ && colour == ringColour_) {
    return;
  }
  if (!ring_.IsEmpty()) RefreshRect(ring_, false);
  ring_ = ring;
  ringColour_ = colour;
  if (!ring_.IsEmpty()) RefreshRect(ring_, false);
  Update();
}

void RegularWindow::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (background_.IsOk()) {
    dc.DrawBitmap(wxBitmap(background_), 0, 0, false);
  }
  // A ring without a valid colour is not drawn.
  if (!ring_.IsEmpty() && ringColour_.IsOk()) {
    dc.SetPen(wxPen(ringColour_, 1, wxPENSTYLE_SOLID));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(ring_);
  }
}

void RegularWindow::OnEraseBackground(wxEraseEvent&) {}

// Skip lets the default close handling go on.
void RegularWindow::OnClose(wxCloseEvent& event) { event.Skip(); }
