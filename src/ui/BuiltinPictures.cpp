/*
 * Turns pictures compiled into the program as byte arrays into wxImage and wxIcon objects. Each
 * BuiltinPicture value maps through BytesOf to an array and its length declared in lf_resources.
 * LoadBuiltinPicture decodes those bytes from a memory stream and lets wxWidgets detect the
 * format; LoadBuiltinIcon builds on it for the icon.
 */
#include "ui/BuiltinPictures.h"

#include <cstddef>

#include <wx/bitmap.h>
#include <wx/log.h>
#include <wx/mstream.h>

#define LF_PICTURE(name)                \
  namespace lf_resources {              \
  extern const unsigned char name[];    \
  extern const std::size_t name##_size; \
  }
LF_PICTURE(icon_ico)
LF_PICTURE(background_png)
LF_PICTURE(logo_jpg)
LF_PICTURE(minimize_normal_png)
LF_PICTURE(minimize_hover_png)
LF_PICTURE(minimize_pressed_png)
LF_PICTURE(close_normal_png)
LF_PICTURE(close_hover_png)
LF_PICTURE(close_pressed_png)
LF_PICTURE(pause_normal_png)
LF_PICTURE(pause_hover_png)
LF_PICTURE(pause_pressed_png)
LF_PICTURE(start_normal_png)
LF_PICTURE(start_hover_png)
LF_PICTURE(start_pressed_png)
#undef LF_PICTURE

namespace {

struct Bytes {
  const unsigned char* data;
  std::size_t size;
};

// A value with no case here yields null data and zero size, which LoadBuiltinPicture turns into an
// empty image.
Bytes BytesOf(BuiltinPicture picture) {
  using namespace lf_resources;
  switch (picture) {
    case BuiltinPicture::Icon:
      return {icon_ico, icon_ico_size};
    case BuiltinPicture::Background:
      return {background_png, background_png_size};
    case BuiltinPicture::Logo:
      return {logo_jpg, logo_jpg_size};
    case BuiltinPicture::MinimizeNormal:
      return {minimize_normal_png, minimize_normal_png_size};
    case BuiltinPicture::MinimizeHover:
      return {minimize_hover_png, minimize_hover_png_size};
    case BuiltinPicture::MinimizePressed:
      return {minimize_pressed_png, minimize_pressed_png_size};
    case BuiltinPicture::CloseNormal:
      return {close_normal_png, close_normal_png_size};
    case BuiltinPicture::CloseHover:
      return {close_hover_png, close_hover_png_size};
    case BuiltinPicture::ClosePressed:
      return {close_pressed_png, close_pressed_png_size};
    case BuiltinPicture::PauseNormal:
      return {pause_normal_png, pause_normal_png_size};
    case BuiltinPicture::PauseHover:
      return {pause_hover_png, pause_hover_png_size};
    case BuiltinPicture::PausePressed:
      return {pause_pressed_png, pause_pressed_png_size};
    case BuiltinPicture::StartNormal:
      return {start_normal_png, start_normal_png_size};
    case BuiltinPicture::StartHover:
      return {start_hover_png, start_hover_png_size};
    case BuiltinPicture::StartPressed:
      return {start_pressed_png, start_pressed_png_size};
  }
  return {nullptr, 0};
}

}  // namespace

wxImage LoadBuiltinPicture(BuiltinPicture picture) {
  const Bytes bytes = BytesOf(picture);
  wxImage image;
  if (bytes.data == nullptr) {
    return image;
  }
  wxMemoryInputStream stream(bytes.data, bytes.size);
  wxLogNull quiet;  // a broken picture falls back, it does not pop up a log window
  // wxBITMAP_TYPE_ANY lets the handlers choose by content; on failure a fresh wxImage is returned
  // so callers can test IsOk.
  if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY)) {
    return wxImage();
  }
  return image;
}

// The icon stays empty, and not Ok, when the icon picture fails to decode.
wxIcon LoadBuiltinIcon() {
  wxIcon icon;
  const wxImage image = LoadBuiltinPicture(BuiltinPicture::Icon);
  if (image.IsOk()) {
    icon.CopyFromBitmap(wxBitmap(image));
  }
  return icon;
}
