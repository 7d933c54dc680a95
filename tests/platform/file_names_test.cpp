/*
 * Lists the cases every system must answer alike through ExpectFileNameAnswers. Empty names, dot
 * names, separators, control characters, NUL bytes and names over 255 units are refused. Ordinary,
 * hidden, non-ASCII and exactly 255-unit names pass.
 */
#include "platform/file_names.h"

#include <gtest/gtest.h>

#include "FileNameCases.h"

namespace {

// The answers both systems give.
TEST(FileNames, NamesEverySystemAnswersAlike) {
  ExpectFileNameAnswers({
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {"/abs", false},
      {"tab\there", false},
      {"line\nfeed", false},
      {std::string("nul\0byte", 8), false},
      {"del\x7f", false},
      {Times("n", 256), false},
      {"game.zip", true},
      {".hidden", true},
      {"a..b", true},
      {"name with spaces.txt", true},
      {"gr\xc3\xbc\xc3\x9f"
       "e.bin",
       true},                                  // grüße.bin
      {"\xe6\x97\xa5\xe6\x9c\xac.dat", true},  // 日本.dat
      {"\xf0\x9f\x98\x80", true},              // an emoji: two UTF-16 units
      {"conf.d", true},
      {Times("n", 255), true},
  });
}

}  // namespace
