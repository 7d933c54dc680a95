// The configuration's skin texts and picture bytes as toolkit objects. Needs the GUI library
// running (stock fonts) and, for pictures, the image handlers.
#pragma once

#include <string>

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/image.h>

#include "config/Window.h"

namespace lf {

// The first non-empty description the toolkit reads as a font; else the normal stock font.
wxFont SkinFont(const StyleTexts& descriptions);
// The first non-empty text the toolkit reads as a colour; else black.
wxColour SkinColour(const StyleTexts& texts);
// The picture decoded with the format found in its bytes; not ok when it is empty or cannot be
// decoded.
wxImage SkinPicture(const std::string& bytes);

}  // namespace lf
