#include "ui/MessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <wx/msgdlg.h>

#include "build_settings.h"

namespace lf {

namespace {

MessageBoxHandler& CurrentHandler() {
  static MessageBoxHandler handler;
  return handler;
}

int& OpenBoxes() {
  static int count = 0;
  return count;
}

struct OpenBox {
  OpenBox() { ++OpenBoxes(); }
  ~OpenBox() { --OpenBoxes(); }
  OpenBox(const OpenBox&) = delete;
  OpenBox& operator=(const OpenBox&) = delete;
};

void Trace(const wxString& text, const wxString& title, long style) {
  if (!GetBuildSettings().testHooks) return;
  const char* path = std::getenv("LANTERNFLY_MESSAGE_TRACE");
  if (!path || !*path) return;
  wxString escaped = text;
  escaped.Replace("\r", "\\r");
  escaped.Replace("\n", "\\n");
  if (FILE* f = std::fopen(path, "ae")) {
    std::fprintf(f, "%s\t%lx\t%s\n", title.utf8_str().data(), style, escaped.utf8_str().data());
    std::fclose(f);
  }
}

int PresetAnswer() {
  if (!GetBuildSettings().testHooks) return 0;
  const char* answer = std::getenv("LANTERNFLY_MESSAGE_ANSWER");
  if (!answer || !*answer) return 0;
  const wxString word = wxString(answer).Lower();
  if (word == "yes") return wxYES;
  if (word == "no") return wxNO;
  if (word == "cancel") return wxCANCEL;
  return wxOK;
}

}  // namespace

int ShowMessageBox(const wxString& text, const wxString& title, long style) {
  const OpenBox open;
  if (const MessageBoxHandler& handler = CurrentHandler()) return handler(text, title, style);
  Trace(text, title, style);
  if (int answer = PresetAnswer()) return answer;
  return wxMessageBox(text, title, style);
}

bool IsMessageBoxOpen() { return OpenBoxes() > 0; }

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  return std::exchange(CurrentHandler(), std::move(handler));
}

}  // namespace lf
