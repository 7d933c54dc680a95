#include "platform/file_names.h"

#include <gtest/gtest.h>

#include "FileNameCases.h"

namespace {

// Linux takes any bytes but "/" and NUL (and we refuse "\" and control characters too) up to
// 255 bytes: Windows' reserved names and characters are ordinary names here.
TEST(FileNames, LinuxAnswers) {
  ExpectFileNameAnswers({
      {"con", true},
      {"NUL.txt", true},
      {"a:b", true},
      {"what?", true},
      {"<tag>|*\"", true},
      {"trailing.", true},
      {"trailing ", true},
      {"\xff\xfe", true},
      {Times("\xc3\xa9", 127), true},   // 254 bytes
      {Times("\xc3\xa9", 128), false},  // 256 bytes, 128 UTF-16 units
  });
}

}  // namespace
