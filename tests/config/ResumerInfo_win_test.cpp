// The file names that Windows cannot hold: a download URL ending in one is refused like a name
// that would leave the folder.
#include <gtest/gtest.h>

#include "ResumerTestSupport.h"

namespace {

using namespace resumer_test;

TEST(ResumerNames, NamesThatWindowsCannotHoldAreRefused) {
  const NameCase cases[] = {
      {"http://h/...", ""},        {"http://h/.. ", ""},      {"http://h/game.zip.", ""},
      {"http://h/C:game.exe", ""}, {"http://h/a%3Ab", ""},    {"http://h/nul.txt", ""},
      {"http://h/COM1", ""},       {"http://h/a%3Fb", ""},    {"http://h/a%2Ab", ""},
      {"http://h/a%22b%7C", ""},   {"http://h/%3Cx%3E", ""},  {"http://h/null.txt", "null.txt"},
      {"http://h/com10", "com10"}, {"http://h/.. a", ".. a"},
  };
  for (const NameCase& c : cases) ExpectFileName(c);
}

}  // namespace
