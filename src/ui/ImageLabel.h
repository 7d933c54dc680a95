// A picture and/or a text, left-aligned (0), centred (0x100) or right-aligned (0x200) and
// centred vertically. The label grows to fit a longer text and never shrinks. Dragging it drags
// its parent window. Painting happens only in the paint handler: SetLabel asks for a repaint,
// and only when the text changed. User-interface thread only.
#pragma once

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/panel.h>

#include "ui/MouseMover.h"

class ImageLabel : public wxPanel, public MouseMover {
 public:
  static constexpr int kAlignLeft = 0;
  static constexpr int kAlignCentre = 0x100;
  static constexpr int kAlignRight = 0x200;

  ImageLabel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
             const wxString& text, const wxFont& font, const wxColour& textColour, int alignment,
             const wxImage& image, const wxColour& background);

  void SetLabel(const wxString& text) override;
  wxString GetLabel() const override { return text_; }
  // Asks for a repaint now, whether or not anything changed.
  void Redraw();

  // Where the text is drawn, in client coordinates.
  wxPoint GetTextPosition() const { return textPosition_; }
  // How many times the label has asked to be repainted.
  unsigned GetRedrawCount() const { return redraws_; }
  // The text the last paint drew.
  const wxString& GetPaintedText() const { return paintedText_; }

 private:
  // Grows the label to its text and places the text by the alignment.
  void FitText();
  void OnPaint(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent& event);

  wxPoint position_;
  wxSize size_;
  wxString text_;
  wxFont font_;
  wxColour textColour_;
  wxColour background_;
  wxImage image_;
  int alignment_;
  wxPoint textPosition_;
  wxString paintedText_;
  unsigned redraws_ = 0;
};
