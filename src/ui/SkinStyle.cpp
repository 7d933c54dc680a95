/*
 * Turns skin texts and picture bytes into fonts, colours and images; each takes the first usable
 * entry and otherwise falls back to a stock value.
 */
#include "ui/SkinStyle.h"

#include <wx/gdicmn.h>
#include <wx/log.h>
#include <wx/mstream.h>

namespace lf {

wxFont SkinFont(const StyleTexts& descriptions) {
  for (const wxString& description : descriptions) {
    wxFont font;
    if (!description.empty() && font.SetNativeFontInfoUserDesc(description) && font.IsOk()) {
      return font;
    }
  }
  return *wxNORMAL_FONT;
}

wxColour SkinColour(const StyleTexts& texts) {
  for (const wxString& text : texts) {
    wxColour colour;
    if (!text.empty() && colour.Set(text) && colour.IsOk()) return colour;
  }
  return *wxBLACK;
}

wxImage SkinPicture(const std::string& bytes) {
  if (bytes.empty()) return wxImage();
  // The log stays silenced until return, so bytes that cannot be decoded just give an image that
  // is not ok.
  wxLogNull quiet;  // decoders report unknown or broken data through wxLogError
  wxMemoryInputStream input(bytes.data(), bytes.size());
  wxImage image;
  if (!image.LoadFile(input, wxBITMAP_TYPE_ANY) || !image.IsOk()) return wxImage();
  return image;
}

}  // namespace lf
