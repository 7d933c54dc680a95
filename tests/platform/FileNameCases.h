// The file name tables: each row a name and the answer IsAllowedFileName must give; a failing
// row shows its name with the bytes outside printable ASCII as \xNN.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_names.h"

struct FileNameCase {
  std::string name;
  bool allowed;
};

inline std::string ShownName(const std::string& name) {
  std::string shown;
  for (const char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f) {
      shown += ch;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    }
  }
  return "\"" + shown + "\" (" + std::to_string(name.size()) + " bytes)";
}

inline void ExpectFileNameAnswers(const std::vector<FileNameCase>& cases) {
  for (const FileNameCase& row : cases)
    EXPECT_EQ(lf::IsAllowedFileName(row.name), row.allowed) << ShownName(row.name);
}

// Repeated `count` times: long names from one character.
inline std::string Times(const std::string& piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}
