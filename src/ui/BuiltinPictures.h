// The pictures compiled into the program (resources/pictures, embedded by the build): the
// program icon and the skin of the download window.
#pragma once

#include <wx/icon.h>
#include <wx/image.h>

enum class BuiltinPicture {
  Icon,  // Windows icon file, two 32 x 32 pictures
  Background,
  Logo,
  MinimizeNormal,
  MinimizeHover,
  MinimizePressed,
  CloseNormal,
  CloseHover,
  ClosePressed,
  PauseNormal,
  PauseHover,
  PausePressed,
  StartNormal,
  StartHover,
  StartPressed,
};

// The picture decoded with the format found in its bytes; an empty (not ok) image when it
// cannot be decoded. Needs the image handlers (wxInitAllImageHandlers).
wxImage LoadBuiltinPicture(BuiltinPicture picture);

// The program icon; not ok when it cannot be decoded.
wxIcon LoadBuiltinIcon();
