// User-visible texts of one language, loaded once at start-up from the multi-language
// document, and the placeholder expansion ("${KEY}") that every other part uses.
//
// Loaded on the user-interface thread before any worker exists; read-only afterwards, so any
// thread may call GetText/Expand without a lock. Load failures throw std::runtime_error with the
// texts of MultiLangMessages.h, or the HTTP client's own error when the document is unreachable.
#pragma once

#include <unordered_map>

#include <wx/string.h>

#include "download/CURLer.h"

class MultiLang {
 public:
  MultiLang();

  // The language code for the user's system language: one of en, pt, es, pl, fr, de, tr, it,
  // ko; an unknown system language gives "en", any other known one "ko".
  static wxString ChooseLanguageCode();
  // The same choice for one of the GUI library's language ids (wxLANGUAGE_*).
  static wxString LanguageCodeFor(int language);

  // Fetches the document (a local file, or HTTP with three attempts) and keeps the messages of
  // ChooseLanguageCode(), or of `code`. On failure nothing changes.
  void Load(const wxString& location);
  void Load(const wxString& location, const wxString& code);
  // The same from bytes as FetchDocument returns them; a zero byte ends the document.
  void LoadFromBytes(const ByteBuffer& bytes, const wxString& code);

  // The stored text of the trimmed key, or "${" + key as passed + "}".
  wxString GetText(const wxString& key) const;
  // Whether the document has a text for the trimmed key (optional texts fall back otherwise).
  bool HasText(const wxString& key) const;
  // Every placeholder replaced by GetText of its key, in one pass.
  wxString Expand(const wxString& text) const;

  // The root's font description and colour text as written; empty when it has none. They are
  // the window's fallbacks (config/Window.h says how the user interface reads them).
  const wxString& GetDefaultFontText() const { return defaultFontText_; }
  const wxString& GetDefaultColourText() const { return defaultColourText_; }

 private:
  wxString defaultFontText_;
  wxString defaultColourText_;
  std::unordered_map<wxString, wxString> messages_;
};
