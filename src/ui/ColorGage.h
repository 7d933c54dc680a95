// A flat progress bar: a background rectangle, a bar as wide as the percentage of the width,
// and a caption at (10, 3). Dragging it drags its parent window. Painting happens only in the
// paint handler; the setters ask for a repaint when the bar's width in pixels or the caption
// differs from what was painted last. User-interface thread only.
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
  // Asks for a repaint now, whether or not anything changed.
  void Redraw();

  double GetValue() const { return percentage_; }
  const wxString& GetCaption() const { return caption_; }
  // How many times the gauge has asked to be repainted.
  unsigned GetRedrawCount() const { return redraws_; }

 protected:
  virtual void OnPaint(wxPaintEvent& event);

 private:
  // What a paint shows: the bar's width in pixels and the caption.
  struct Look {
    int bar = 0;
    wxString caption;
    bool operator==(const Look& other) const {
      return bar == other.bar && caption == other.caption;
    }
  };
  Look CurrentLook() const;
  void RepaintIfChanged();
  void OnEraseBackground(wxEraseEvent& event);

  double percentage_ = 0.0;
  wxColour background_;
  wxColour bar_;
  wxColour border_;
  wxString caption_;
  wxFont font_;
  wxColour textColour_;
  // What was painted last or is about to be; empty before the first paint.
  Look shown_;
  bool painted_ = false;
  unsigned redraws_ = 0;
};
