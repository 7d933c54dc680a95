// Every message box of the program goes through ShowMessageBox, so that tests can see what a
// user would have been shown and answer it without a person.
//
// Production shows a wxMessageBox without a parent. In builds made for tests (the build
// settings' testHooks) two environment variables serve tests that run the real program as a
// process; other builds never read them:
//   LANTERNFLY_MESSAGE_TRACE=file   each box is appended to the file as one line:
//                                   title, a tab, the style in hex, a tab, the text with
//                                   line breaks written as \r and \n;
//   LANTERNFLY_MESSAGE_ANSWER=word  the box is not shown and is answered with the word
//                                   (ok, yes, no or cancel).
// In-process tests replace the handler instead.
#pragma once

#include <functional>

#include <wx/string.h>

namespace lf {

using MessageBoxHandler =
    std::function<int(const wxString& text, const wxString& title, long style)>;

// Shows a message box; returns wxOK, wxYES, wxNO or wxCANCEL as wxMessageBox does.
int ShowMessageBox(const wxString& text, const wxString& title, long style);

// True while a box is open (or a replaced handler runs): a box's modal loop still dispatches
// queued events, and their handlers must not act under the open question.
bool IsMessageBoxOpen();

// Replaces the handler (an empty one restores the production behaviour); returns the old one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace lf
