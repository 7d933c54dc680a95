// A button drawn from pictures (normal, hover, pressed, disabled) and/or a centred label.
//
// A left-button release over the button queues one wxEVT_BUTTON command event with the
// button's id to the event target (never while disabled); the target binds the handler. Any
// picture may be empty: a missing state picture falls back to the normal one; without a usable
// picture the button is a rectangle of the background colour, if that is valid. A label wider
// than the button makes it 5 pixels narrower than the label; a taller one makes it as tall.
// Painting happens only in the paint handler: state changes and setters ask for a repaint when
// what the button shows differs from what it painted last. A focus ring drawn inside the
// button shows where the keyboard is. Accessibility tools see a push button named by its label
// (or by the accessible name given for a button without one). User-interface thread only.
#pragma once

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/panel.h>

class ImageButton : public wxPanel {
 public:
  enum class State { Normal, Hover, Pressed };

  ImageButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
              const wxString& label, const wxFont& font, const wxColour& textColour,
              const wxImage& normal, const wxImage& disabled, const wxImage& hover,
              const wxImage& pressed, wxWindow* eventTarget, const wxColour& background,
              const wxSize& textOffset);

  void SetDisabled(bool disabled);
  bool IsDisabled() const { return disabled_; }
  // Does not repaint; the caller repaints or sets something that does.
  void SetTextColour(const wxColour& colour) { textColour_ = colour; }
  // Asks for a repaint now, whether or not anything changed.
  void Redraw();
  // What a release over the button does: queues the click unless the button is disabled.
  void Click();
  // A ring of `colour` inside the button's face; a colour that is not ok removes it.
  void SetFocusRing(const wxColour& colour);
  const wxColour& GetFocusRing() const { return ring_; }

  // What accessibility tools call the button: the given name, else the label.
  void SetAccessibleName(const wxString& name) { accessibleName_ = name; }
  const wxString& GetAccessibleName() const {
    return accessibleName_.empty() ? label_ : accessibleName_;
  }

  State GetState() const { return state_; }
  const wxString& GetButtonLabel() const { return label_; }
  const wxColour& GetTextColour() const { return textColour_; }
  // The picture that painting uses now (not ok: none).
  const wxImage& GetPictureToPaint() const;
  // How many times the button has asked to be repainted.
  unsigned GetRedrawCount() const { return redraws_; }

 private:
  // What a paint shows.
  struct Look {
    const wxImage* picture = nullptr;
    wxColour text;
    wxColour ring;
    bool operator==(const Look& other) const {
      return picture == other.picture && text == other.text && ring == other.ring;
    }
  };
  Look CurrentLook() const;
  void RepaintIfChanged();
  void FitToLabel();
  void Draw(wxDC& dc);
  void DrawFrameBackground(wxDC& dc);
  void SetState(State state);
  void OnPaint(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent& event);
  void OnEnter(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);

  State state_ = State::Normal;
  bool disabled_ = false;
  wxPoint position_;
  wxSize size_;
  wxImage normal_;
  wxImage disabledImage_;
  wxImage hover_;
  wxImage pressed_;
  wxString label_;
  wxFont font_;
  wxColour textColour_;
  wxWindow* eventTarget_;
  wxColour background_;
  wxSize textOffset_;
  wxColour ring_;
  wxString accessibleName_;
  // What was painted last or is about to be.
  Look shown_;
  bool painted_ = false;
  unsigned redraws_ = 0;
};
