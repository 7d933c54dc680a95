#include "ui/ImageButton.h"

#include <algorithm>

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/pen.h>

#include "ui/ButtonAccess.h"
#include "ui/RegularWindow.h"
#include "ui/TextBlock.h"

using lf::AnnounceButtonFocus;
using lf::MakeButtonAccessible;
using lf::MeasureTextBlock;
using lf::RepaintNow;

namespace {

wxSize AtLeastOnePixel(const wxString& label, wxSize size) {
  if (!label.empty()) {
    if (size.GetWidth() == 0) size.SetWidth(1);
    if (size.GetHeight() == 0) size.SetHeight(1);
  }
  return size;
}

}  // namespace

ImageButton::ImageButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                         const wxString& label, const wxFont& font, const wxColour& textColour,
                         const wxImage& normal, const wxImage& disabled, const wxImage& hover,
                         const wxImage& pressed, wxWindow* eventTarget, const wxColour& background,
                         const wxSize& textOffset)
    : wxPanel(parent, id, pos, AtLeastOnePixel(label, size), wxTRANSPARENT_WINDOW, "panel"),
      position_(pos),
      size_(AtLeastOnePixel(label, size)),
      normal_(normal),
      disabledImage_(disabled),
      hover_(hover),
      pressed_(pressed),
      label_(label),
      font_(font),
      textColour_(textColour),
      eventTarget_(eventTarget),
      background_(background),
      textOffset_(textOffset) {
  SetCursor(wxCursor(wxCURSOR_HAND));
  Bind(wxEVT_PAINT, &ImageButton::OnPaint, this);
  Bind(wxEVT_ERASE_BACKGROUND, &ImageButton::OnEraseBackground, this);
  Bind(wxEVT_ENTER_WINDOW, &ImageButton::OnEnter, this);
  Bind(wxEVT_LEAVE_WINDOW, &ImageButton::OnLeave, this);
  Bind(wxEVT_LEFT_DOWN, &ImageButton::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &ImageButton::OnLeftUp, this);
  FitToLabel();
  MakeButtonAccessible(*this);
}

void ImageButton::SetDisabled(bool disabled) {
  disabled_ = disabled;
  RepaintIfChanged();
}

void ImageButton::Redraw() {
  ++redraws_;
  shown_ = CurrentLook();
  painted_ = true;
  RepaintNow(*this);
}

void ImageButton::Click() {
  if (!disabled_ && eventTarget_ != nullptr) {
    auto* click = new wxCommandEvent(wxEVT_BUTTON, GetId());
    click->SetEventObject(this);
    wxQueueEvent(eventTarget_, click);
  }
}

void ImageButton::SetFocusRing(const wxColour& colour) {
  const bool arrives = colour.IsOk() && !ring_.IsOk();
  ring_ = colour;
  RepaintIfChanged();
  if (arrives) AnnounceButtonFocus(*this);
}

ImageButton::Look ImageButton::CurrentLook() const {
  return {&GetPictureToPaint(), textColour_, ring_};
}

void ImageButton::RepaintIfChanged() {
  if (painted_ && CurrentLook() == shown_) {
    return;
  }
  Redraw();
}

// A label wider than the button makes it five pixels narrower than the label; a taller one
// makes it as tall. The label never changes, so this is settled before the first paint.
void ImageButton::FitToLabel() {
  if (label_.empty()) {
    return;
  }
  const wxSize text = MeasureTextBlock(*this, font_, label_);
  wxSize size = GetSize();
  if (text.GetWidth() > size.GetWidth()) {
    size.SetWidth(text.GetWidth() - 5);
    SetSize(size);
  }
  if (text.GetHeight() > size.GetHeight()) {
    size.SetHeight(text.GetHeight());
    SetSize(size);
  }
}

const wxImage& ImageButton::GetPictureToPaint() const {
  const wxImage* chosen = &normal_;
  if (disabled_) {
    chosen = &disabledImage_;
  } else if (state_ == State::Hover) {
    chosen = &hover_;
  } else if (state_ == State::Pressed) {
    chosen = &pressed_;
  }
  return chosen->IsOk() ? *chosen : normal_;
}

void ImageButton::Draw(wxDC& dc) {
  const wxImage& picture = GetPictureToPaint();
  if (picture.IsOk()) {
    if (picture.HasAlpha() || picture.HasMask()) {
      DrawFrameBackground(dc);
    }
    dc.DrawBitmap(wxBitmap(picture), 0, 0, true);
  } else if (background_ != wxNullColour) {
    dc.SetBrush(wxBrush(background_, wxBRUSHSTYLE_SOLID));
    const wxPen saved = dc.GetPen();
    dc.SetPen(wxPen(background_, 1, wxPENSTYLE_SOLID));
    const wxSize size = GetSize();
    dc.DrawRectangle(0, 0, size.GetWidth(), size.GetHeight());
    dc.SetPen(saved);
  }
  if (!label_.empty()) {
    if (font_.IsOk()) dc.SetFont(font_);
    if (textColour_.IsOk()) dc.SetTextForeground(textColour_);
    const wxSize text = MeasureTextBlock(dc, label_);
    wxSize size = GetSize();
    size += textOffset_;
    const int x = size.GetWidth() / 2 - text.GetWidth() / 2;
    const int y = size.GetHeight() / 2 - text.GetHeight() / 2;
    dc.DrawText(label_, x, y);
  }
  if (ring_.IsOk()) {
    // Inside the face: a picture's shadow below it is left out, as the label's centring does.
    const wxSize size = GetSize();
    const int height = size.GetHeight() + std::min(textOffset_.GetHeight(), 0);
    // A picture has room for the ring inside its edge; a text button's text nearly fills it.
    const int inset = picture.IsOk() ? 2 : 0;
    dc.SetPen(wxPen(ring_, 1, wxPENSTYLE_SOLID));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(inset, inset, size.GetWidth() - 2 * inset, height - 2 * inset);
  }
}

// Where the window system keeps no copy of what lies beneath a child, a picture with soft edges
// would darken its own shadow with every repaint; the frame's background beneath the button is
// laid down first.
void ImageButton::DrawFrameBackground(wxDC& dc) {
  const auto* frame = dynamic_cast<const RegularWindow*>(GetParent());
  if (frame == nullptr || !frame->GetBackgroundImage().IsOk()) {
    return;
  }
  const wxImage& background = frame->GetBackgroundImage();
  const wxRect area =
      wxRect(GetPosition(), GetSize()).Intersect(wxRect(wxPoint(0, 0), background.GetSize()));
  if (area.IsEmpty()) {
    return;
  }
  dc.DrawBitmap(wxBitmap(background.GetSubImage(area)), area.GetPosition() - GetPosition(), false);
}

void ImageButton::SetState(State state) {
  state_ = state;
  RepaintIfChanged();
}

void ImageButton::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  shown_ = CurrentLook();
  painted_ = true;
  Draw(dc);
}

void ImageButton::OnEraseBackground(wxEraseEvent&) {}

void ImageButton::OnEnter(wxMouseEvent&) { SetState(State::Hover); }

void ImageButton::OnLeave(wxMouseEvent&) { SetState(State::Normal); }

void ImageButton::OnLeftDown(wxMouseEvent&) { SetState(State::Pressed); }

void ImageButton::OnLeftUp(wxMouseEvent& event) {
  // X delivers the release to the window that got the press even when the pointer has left
  // it; a release that is not over the button is no click.
  if (!GetClientRect().Contains(event.GetPosition())) {
    return;
  }
  SetState(state_ == State::Hover || state_ == State::Pressed ? State::Hover : State::Normal);
  Click();
}
