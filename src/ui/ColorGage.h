// A flat progress bar: a background rectangle, a bar as wide as the percentage of the width,
// and a caption at (10, 3). Dragging it drags its parent window. SetValue repaints only when the
// percentage changed; SetValueAndText always repaints. User-interface thread only.
#pragma once

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/panel.h>

#include "ui/MouseMover.h"

class ColorGage : public wxPanel, public MouseMover {
 public:
  ColorGage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
            const wxString& caption, const wxFont& font, const wxColour& textColour,
            const wxColour& background, const wxColour& bar, const wxColour& border);

  void SetValue(int percentage);
  void SetValueAndText(int percentage, const wxString& caption);
  // Paints at once, outside the toolkit's paint cycle.
  void Redraw();

  double GetValue() const { return percentage_; }
  const wxString& GetCaption() const { return caption_; }
  // How many times the gauge has painted itself through Redraw.
  unsigned GetRedrawCount() const { return redraws_; }

 protected:
  virtual void OnPaint(wxPaintEvent& event);

 private:
  void Draw(wxDC& dc);
  void OnEraseBackground(wxEraseEvent& event);

  double percentage_ = 0.0;
  wxColour background_;
  wxColour bar_;
  wxColour border_;
  wxString caption_;
  wxFont font_;
  wxColour textColour_;
  unsigned redraws_ = 0;
};
