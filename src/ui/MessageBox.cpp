/*
 * Sends every box through a replaceable handler kept in a function-local static. An RAII guard
 * keeps a count of open boxes for the whole call, so IsMessageBoxOpen is true while a handler or
 * wxMessageBox runs. With no handler set, a test build may first append a trace line and then
 * return a preset answer instead of showing a box.
 */
#include "ui/MessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "build_settings.h"
#include "gear/text/NarrowText.h"
#include "platform/file_access.h"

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
  // The destructor also runs when the handler throws, so the count does not stay raised.
  ~OpenBox() { --OpenBoxes(); }
  OpenBox(const OpenBox&) = delete;
  OpenBox& operator=(const OpenBox&) = delete;
};

void Trace(const wxString& text, const wxString& title, long style) {
  if (!GetBuildSettings().testHooks) return;
  wxString path;
  // An unset or empty variable means no trace.
  if (!wxGetEnv("LANTERNFLY_MESSAGE_TRACE", &path) || path.empty()) return;
  wxString escaped = text;
  escaped.Replace("\r", "\\r");
  escaped.Replace("\n", "\\n");
  // Binary: the same line ends on every system.
  if (FILE* f = lf::OpenStream(lf::narrow_text::ForPath(path), "ab")) {
    // Escaping keeps a text like "a\nb" on one line, so each box is one line of the file.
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
  // Any other non-empty word, "ok" included, answers wxOK. Zero means no preset, since every
  // answer returned is non-zero.
  return wxOK;
}

}  // namespace

int ShowMessageBox(const wxString& text, const wxString& title, long style) {
  const OpenBox open;
  // A set handler bypasses both the trace and the preset answer.
  if (const MessageBoxHandler& handler = CurrentHandler()) return handler(text, title, style);
  Trace(text, title, style);
  // Traced first, so boxes answered by the preset are still recorded.
  if (int answer = PresetAnswer()) return answer;
  return wxMessageBox(text, title, style);
}

bool IsMessageBoxOpen() { return OpenBoxes() > 0; }

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  return std::exchange(CurrentHandler(), std::move(handler));
}

}  // namespace lf
