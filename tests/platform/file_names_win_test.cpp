#include "platform/file_names.h"

#include <gtest/gtest.h>

#include "FileNameCases.h"

namespace {

TEST(FileNames, WindowsAnswers) {
  ExpectFileNameAnswers({
      // Reserved device names, in any case and with any extension.
      {"CON", false},
      {"con", false},
      {"Nul.txt", false},
      {"aux.tar.gz", false},
      {"prn", false},
      {"COM1", false},
      {"com9.log", false},
      {"LPT1", false},
      {"lpt9", false},
      {"nul .txt", false},
      {"CONIN$", false},
      {"conout$.txt", false},
      {"COM\xC2\xB9", false},
      {"lpt\xC2\xB3.txt", false},
      {"COM\xC2\xB4", true},
      {"com0", true},
      {"COM10", true},
      {"LPT", true},
      {"console", true},
      {"nul_", true},
      {"x.nul", true},
      // Reserved characters.
      {"a<b", false},
      {"a>b", false},
      {"a:b", false},
      {"say\"hi\"", false},
      {"a|b", false},
      {"what?", false},
      {"*.zip", false},
      // Windows would drop these, making another name.
      {"trailing.", false},
      {"trailing ", false},
      {" leading", true},
      // Not UTF-8: a stray byte, an overlong "/", a surrogate, past U+10FFFF, cut short.
      {"\xff", false},
      {"\xc0\xaf", false},
      {"\xed\xa0\x80", false},
      {"\xf4\x90\x80\x80", false},
      {"\xe6\x97", false},
      // The limit counts UTF-16 units, not bytes.
      {Times("\xc3\xa9", 255), true},  // 510 bytes
      {Times("\xc3\xa9", 256), false},
      {Times("\xf0\x9f\x98\x80", 127), true},   // 254 units
      {Times("\xf0\x9f\x98\x80", 128), false},  // 256 units
  });
}

}  // namespace
