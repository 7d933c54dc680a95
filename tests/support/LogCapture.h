// Reading back what the program logged while a piece of test code ran.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "gear/log/Logger.h"

namespace test_support {

// The lines of `text` that end with a line feed, without it.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
    lines.push_back(text.substr(pos, end - pos));
  return lines;
}

// The log lines (level tag and message, without time stamps) written while `action` ran.
template <typename Action>
std::vector<std::string> LogOf(Action action) {
  TempDir dir;
  const std::string path = dir.File("log.txt");
  {
    Logger logger;
    EXPECT_TRUE(logger.Open(path));
    action();
  }
  // Read as text, as the log was written: on Windows each line ends in CR LF on disk.
  std::ifstream in(path);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> lines;
  for (const std::string& line : Lines(text)) {
    const size_t tag = line.find('[');
    lines.push_back(tag == std::string::npos ? line : line.substr(tag));
  }
  return lines;
}

}  // namespace test_support
