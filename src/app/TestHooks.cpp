/*
 * Reads environment variables only in a build whose testHooks setting is on, and turns them into
 * replacement locations, a folder answer or an injected throw.
 */
#include "app/TestHooks.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "build_settings.h"

namespace {

// The variable's value in a build for tests; null otherwise or when unset or empty.
const char* TestVariable(const char* name) {
  // This is checked before getenv, so a build for players never reads the environment at all.
  if (!GetBuildSettings().testHooks) return nullptr;
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

wxString Location(const char* variable, const wxString& builtIn) {
  const char* value = TestVariable(variable);
  return value ? wxString::FromUTF8(value) : builtIn;
}

}  // namespace

namespace lf::test_hooks {

wxString ConfigUrl(const wxString& builtIn) { return Location("LANTERNFLY_CONFIG_URL", builtIn); }

wxString LangUrl(const wxString& builtIn) { return Location("LANTERNFLY_LANG_URL", builtIn); }

wxString FolderAnswer() { return Location("LANTERNFLY_FOLDER_ANSWER", wxString()); }

void InjectWindowFault() {
  const char* fault = TestVariable("LANTERNFLY_TEST_FAULT");
  if (!fault) return;
  const std::string kind = fault;
  if (kind == "window-logic-error") throw std::logic_error("injected logic error");
  // The thrown value is an int, not an exception type, so only the caller's catch-all branch
  // handles it.
  if (kind == "window-unknown") throw 42;
}

}  // namespace lf::test_hooks
