// The borderless top-level frame of the download window, as large as its background picture.
// Dragging its background moves it. Without a valid icon it shows the built-in program icon.
// Closing it destroys it and its controls as the toolkit does. It can draw a focus ring on its
// background around a child that cannot draw its own. User-interface thread only.
#pragma once

#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/image.h>

#include "ui/MouseMover.h"

class RegularWindow : public wxFrame, public MouseMover {
 public:
  RegularWindow(wxWindow* parent, wxWindowID id, const wxString& title, const wxImage& background,
                const wxIcon& icon);

  const wxImage& GetBackgroundImage() const { return background_; }

  // A one-pixel ring of `colour` along `ring` (client coordinates); an empty rectangle removes
  // it. Repaints the old and the new place.
  void SetFocusRing(const wxRect& ring, const wxColour& colour);
  const wxRect& GetFocusRing() const { return ring_; }

 protected:
  virtual void OnPaint(wxPaintEvent& event);

 private:
  void OnEraseBackground(wxEraseEvent& event);
  void OnClose(wxCloseEvent& event);

  wxImage background_;
  wxRect ring_;
  wxColour ringColour_;
};
