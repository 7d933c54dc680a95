// The skin of the download window as the game configuration describes it.
#pragma once

#include <vector>

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/string.h>

// One skinned control. The loader starts every entry with the normal stock font and black;
// a default-constructed entry has no font yet, because stock fonts need the GUI running.
struct ControlEntry {
  wxString id;
  wxFont font;
  wxColour colour = *wxBLACK;
  wxImage image;  // not IsOk() when the control has none
  wxString href;
  wxString text;
};

struct Window {
  std::vector<ControlEntry> ctrls;  // document order, duplicates kept
  wxString id;
  wxString title;
  wxFont font;  // set by the loader; invalid before
  wxColour colour = *wxBLACK;

  // The first entry whose id equals `id` ignoring case; null when there is none.
  const ControlEntry* FindCtrl(const wxString& id) const;
};
