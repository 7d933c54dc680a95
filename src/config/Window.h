// The skin of the download window as the game configuration describes it.
//
// Fonts, colours and pictures stay in the form the documents give them, so that reading the
// configuration needs no GUI library; the user interface turns them into toolkit objects
// (ui/SkinStyle.h).
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

// Font descriptions ("DejaVu Sans Bold 14") or colour texts ("#12AB34", "red"), most specific
// first. The first one the toolkit reads wins; when none does, the normal stock font or black.
using StyleTexts = std::vector<wxString>;

// One skinned control.
struct ControlEntry {
  wxString id;
  StyleTexts fonts;
  StyleTexts colours;
  std::string picture;  // the image file's bytes as fetched; empty when the control has none
  wxString href;
  wxString text;
};

struct Window {
  std::vector<ControlEntry> ctrls;  // document order, duplicates kept
  wxString id;
  wxString title;
  StyleTexts fonts;  // the window's own, then the multi-language document's
  StyleTexts colours;

  // The first entry whose id equals `controlId` ignoring case; null when there is none.
  const ControlEntry* FindCtrl(const wxString& controlId) const;
};
