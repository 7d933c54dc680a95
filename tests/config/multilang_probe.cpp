// Writes to the file named by its first argument the language code this process chooses, and,
// given a document location as second argument, a blank and the text of "WHO" loaded from it
// for that language (or "error"). MultiLang_test runs it under chosen locales, because the
// system language is read from the environment of a whole process.
#include <cstdio>
#include <stdexcept>

#include <wx/init.h>

#include "config/MultiLang.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  wxInitializer library;
  if (!library.IsOk()) return 3;
  wxString line = MultiLang::ChooseLanguageCode();
  if (argc > 2) {
    MultiLang texts;
    try {
      texts.Load(wxString::FromUTF8(argv[2]));
      line += " " + texts.GetText("WHO");
    } catch (const std::runtime_error&) {
      line += " error";
    }
  }
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 4;
  std::fputs(line.utf8_str(), out);
  return std::fclose(out) == 0 ? 0 : 4;
}
