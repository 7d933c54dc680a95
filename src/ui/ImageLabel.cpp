/*
 * Shows a picture and a text in a borderless panel that also drags its parent window. The
 * constructor sizes the panel, chooses how the background is erased, binds painting, attaches the
 * mouse mover and calls FitText. FitText grows the panel and works out textPosition_, which
 * OnPaint later uses. SetLabel refits and asks for a repaint. OnPaint draws the background colour,
 * the picture and the text, and records what it drew in paintedText_.
 */
#include "ui/ImageLabel.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>

#include "ui/TextBlock.h"

using lf::MeasureTextBlock;
using lf::RepaintNow;

namespace {

// A non-empty text gets a panel at least 1x1. For example, (0,20) with "Go" becomes (1,20), while
// an empty text keeps (0,0).
wxSize AtLeastOnePixel(const wxString& text, wxSize size) {
  if (!text.empty()) {
    if (size.GetWidth() == 0) size.SetWidth(1);
    if (size.GetHeight() == 0) size.SetHeight(1);
  }
  return size;
}

}  // namespace

ImageLabel::ImageLabel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                       const wxString& text, const wxFont& font, const wxColour& textColour,
                       int alignment, const wxImage& image, const wxColour& background)
    : wxPanel(parent, id, pos, AtLeastOnePixel(text, size), wxTRANSPARENT_WINDOW, "panel"),
      position_(pos),
      size_(AtLeastOnePixel(text, size)),
      text_(text),
      font_(font),
      textColour_(textColour),
      background_(background),
      image_(image),
      alignment_(alignment) {
  // With no valid colour the erase event is swallowed, so nothing clears the area before the
  // picture and text are drawn.
  if (background_.IsOk()) {
    SetBackgroundColour(background_);
  } else {
    Bind(wxEVT_ERASE_BACKGROUND, &ImageLabel::OnEraseBackground, this);
  }
  Bind(wxEVT_PAINT, &ImageLabel::OnPaint, this);
  // Presses on the label itself move the parent.
  Attach(this, parent);
  // Called after every member is set, because it reads text_, font_ and alignment_ and may resize
  // the panel.
  FitText();
}

void ImageLabel::SetLabel(const wxString& text) {
  if (text == text_) {
    return;
  }
  text_ = text;
  FitText();
  // Compared with what the last paint drew. If the text is changed and then set back to what is on
  // screen before a paint, no second repaint is asked for.
  if (text_ != paintedText_) {
    Redraw();
  }
}

void ImageLabel::Redraw() {
  ++redraws_;
  RepaintNow(*this);
}

void ImageLabel::FitText() {
  // An empty text keeps both the size and the previous text position.
  if (text_.empty()) {
    return;
  }
  const wxSize text = MeasureTextBlock(*this, font_, text_);
  wxSize size = GetSize();
  if (text.GetWidth() > size.GetWidth()) {
    size.SetWidth(text.GetWidth());
    SetSize(size);
  }
  if (text.GetHeight() > size.GetHeight()) {
    size.SetHeight(text.GetHeight());
    SetSize(size);
  }
  // Any alignment value other than the two constants places the text at x = 0. For example, a
  // 120x16 text in a 100x20 panel grows it to 120x20; centred, that gives x = 60 - 60 = 0 and y =
  // 10 - 8 = 2.
  int x = 0;
  if (alignment_ == kAlignCentre) {
    x = size.GetWidth() / 2 - text.GetWidth() / 2;
  } else if (alignment_ == kAlignRight) {
    x = size.GetWidth() - text.GetWidth();
  }
  textPosition_ = wxPoint(x, size.GetHeight() / 2 - text.GetHeight() / 2);
}

void ImageLabel::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (background_.IsOk()) {
    dc.SetBackground(wxBrush(background_, wxBRUSHSTYLE_SOLID));
    dc.Clear();
  }
  if (image_.IsOk()) {
    // Drawn at the origin, unscaled and without a mask.
    dc.DrawBitmap(wxBitmap(image_), 0, 0, false);
  }
  // Recorded before the empty check, so clearing the text also counts as painted.
  paintedText_ = text_;
  if (text_.empty()) {
    return;
  }
  if (font_.IsOk()) dc.SetFont(font_);
  if (textColour_.IsOk()) dc.SetTextForeground(textColour_);
  dc.DrawText(text_, textPosition_);
}

void ImageLabel::OnEraseBackground(wxEraseEvent&) {}
