// What a build made for tests lets its environment change, so that tests can run the real
// program as a process. A build for players (the build settings' testHooks off) reads none of
// these variables: every call here then gives the built-in behaviour.
//
//   LANTERNFLY_CONFIG_URL, LANTERNFLY_LANG_URL  replace the built-in document locations;
//   LANTERNFLY_FOLDER_ANSWER=folder             the folder dialog is not shown and is answered
//                                               with the folder;
//   LANTERNFLY_TEST_FAULT=window-logic-error    the window's creation throws a logic_error;
//   LANTERNFLY_TEST_FAULT=window-unknown        it throws something outside std::exception.
// (The message box answer and trace variables are the message box's: ui/MessageBox.h.)
#pragma once

#include <wx/string.h>

namespace lf::test_hooks {

// The built-in location, or the test's replacement.
wxString ConfigUrl(const wxString& builtIn);
wxString LangUrl(const wxString& builtIn);

// The folder that answers the folder dialog; empty when the dialog is to be shown.
wxString FolderAnswer();

// Throws the fault the test asked for at the window's creation; nothing otherwise.
void InjectWindowFault();

}  // namespace lf::test_hooks
