// User-visible texts of one language, loaded once at start-up from the multi-language
// document, and the placeholder expansion ("${KEY}") that every other part uses.
//
// Loaded on the user-interface thread before any worker exists; read-only afterwards, so any
// thread may call GetText/Expand without a lock.
#pragma once

#include <unordered_map>

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/string.h>

#include "download/CURLer.h"

class MultiLang {
 public:
  MultiLang();

  // The language code for the user's system language: one of en, pt, es, pl, fr, de, tr, it,
  // ko; an unknown system language gives "en", any other known one "ko".
  static wxString ChooseLanguageCode();

  // Fetches and parses the document for ChooseLanguageCode(). Throws std::runtime_error.
  void Load(const wxString& location);
  // The same for a chosen code; the bytes as FetchDocument returns them.
  void LoadFromBytes(const ByteBuffer& bytes, const wxString& code);

  // The stored text of the trimmed key, or "${" + key as passed + "}".
  wxString GetText(const wxString& key) const;
  // Every placeholder replaced by GetText of its key, in one pass.
  wxString Expand(const wxString& text) const;

  const wxFont& GetDefaultFont() const { return defaultFont_; }
  const wxColour& GetDefaultColour() const { return defaultColour_; }

 private:
  wxFont defaultFont_;
  wxColour defaultColour_;
  std::unordered_map<wxString, wxString> messages_;
};
