/*
 * Draws a flat progress gauge and avoids needless repaints. The setters store the percentage and
 * caption. RepaintIfChanged then compares the pixel width and caption that CurrentLook derives
 * against shown_, the look last painted or requested, and asks for Redraw only on a difference.
 * OnPaint paints from CurrentLook and records it in shown_, so later comparisons are made against
 * what is on screen.
 */
#include "ui/ColorGage.h"

#include <algorithm>

#include <wx/dcclient.h>

#include "ui/TextBlock.h"

using lf::RepaintNow;

ColorGage::ColorGage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                     const wxString& caption, const wxFont& font, const wxColour& textColour,
                     const wxColour& background, const wxColour& bar, const wxColour& border)
    : wxPanel(parent, id, pos, size, wxTRANSPARENT_WINDOW, "panel"),
      background_(background),
      bar_(bar),
      border_(border),
      caption_(caption),
      font_(font),
      textColour_(textColour) {
  Bind(wxEVT_PAINT, &ColorGage::OnPaint, this);
  Bind(wxEVT_ERASE_BACKGROUND, &ColorGage::OnEraseBackground, this);
  // Registers the gauge and its parent with the MouseMover base.
  Attach(this, parent);
}

void ColorGage::SetValue(int percentage) {
  // Compared as a double because percentage_ is stored as one; an unchanged value returns before
  // any look is computed.
  const double value = percentage;
  if (value == percentage_) {
    return;
  }
  percentage_ = value;
  // Example: on a 50-pixel gauge, 1 percent gives 0.5 pixels, truncated to 0, the same as 0
  // percent, so no repaint is asked for.
  RepaintIfChanged();
}

void ColorGage::SetValueAndText(int percentage, const wxString& caption) {
  // There is no early return here; RepaintIfChanged still skips a look that has not changed.
  percentage_ = percentage;
  caption_ = caption;
  RepaintIfChanged();
}

void ColorGage::Redraw() {
  ++redraws_;
  // shown_ is set before the request, so a setter called before the paint compares against the
  // look already on its way.
  shown_ = CurrentLook();
  painted_ = true;
  RepaintNow(*this);
}

ColorGage::Look ColorGage::CurrentLook() const {
  Look look;
  // A zero or negative percentage leaves the bar at width 0.
  if (percentage_ > 0.0) {
    // Past 100 percent the bar is clipped by the window; the limit only keeps the conversion
    // to int defined for absurd values.
    const double width = std::min(GetSize().GetWidth() * (percentage_ / 100.0), 1e6);
    look.bar = std::max(static_cast<int>(width), 0);
  }
  look.caption = caption_;
  return look;
}

void ColorGage::RepaintIfChanged() {
  // Before the first paint, shown_ holds the default look, so painted_ forces the first request
  // even when the current look equals it.
  if (painted_ && CurrentLook() == shown_) {
    return;
  }
  Redraw();
}

void ColorGage::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const Look look = CurrentLook();
  // Recording the look here keeps shown_ in step with paints that the system asks for, not only
  // with Redraw.
  shown_ = look;
  painted_ = true;

  // Without a valid border colour, the device context keeps its default pen for the outline.
  if (border_.IsOk()) {
    dc.SetPen(wxPen(border_, 1, wxPENSTYLE_SOLID));
  }
  dc.SetBrush(wxBrush(background_, wxBRUSHSTYLE_SOLID));
  const wxSize client = GetClientSize();
  dc.DrawRectangle(0, 0, client.GetWidth(), client.GetHeight());

  if (percentage_ > 0.0) {
    if (border_.IsOk()) {
      dc.SetPen(wxPen(border_, 1, wxPENSTYLE_SOLID));
    }
    dc.SetBrush(wxBrush(bar_, wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(0, 0, look.bar, GetSize().GetHeight());
  }
  // An empty caption draws no text at all, so the font and colour are left unset.
  if (!look.caption.empty()) {
    if (font_.IsOk()) dc.SetFont(font_);
    if (textColour_.IsOk()) dc.SetTextForeground(textColour_);
    dc.DrawText(look.caption, 10, 3);
  }
}

// Erasing is skipped; OnPaint fills the whole client rectangle itself.
void ColorGage::OnEraseBackground(wxEraseEvent&) {}
