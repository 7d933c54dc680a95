// Test-side helpers for the machine identifier on both systems: IDENTIFY blocks made from
// texts, the identifier text the configuration loader derives, and the daily trace file.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "report/diskInfo.h"

namespace disk_test {

constexpr int64_t kUnit = diskInfo::kClassUnit;

// Stores `text` from word `first` on as an IDENTIFY string: first character in the high byte.
inline void PutAtaString(uint32_t words[256], int first, int count, const std::string& text) {
  std::string padded = text;
  padded.resize(static_cast<size_t>(count) * 2, ' ');
  for (int i = 0; i < count; ++i) {
    words[first + i] = static_cast<unsigned char>(padded[2 * i]) << 8 |
                       static_cast<unsigned char>(padded[2 * i + 1]);
  }
}

inline std::vector<uint32_t> IdentifyWords(const std::string& serial, const std::string& model) {
  std::vector<uint32_t> words(256, 0);
  PutAtaString(words.data(), 10, 10, serial);
  PutAtaString(words.data(), 27, 20, model);
  PutAtaString(words.data(), 23, 4, "1.0");
  return words;
}

// The 512 bytes a device answers: little-endian words.
inline std::string IdentifyBytes(const std::vector<uint32_t>& words) {
  std::string bytes;
  for (uint32_t w : words) {
    bytes.push_back(static_cast<char>(w & 0xFF));
    bytes.push_back(static_cast<char>((w >> 8) & 0xFF));
  }
  return bytes;
}
inline std::string IdentifyBytes(const std::string& serial, const std::string& model) {
  return IdentifyBytes(IdentifyWords(serial, model));
}

// The identifier text the configuration loader derives from a computation.
inline std::string IdentifierText(int64_t id, const std::string& model, const std::string& serial) {
  return id < 180 * kUnit ? "-" : model + "(" + serial + ")";
}

// The name of today's daily trace file.
inline std::string TodaysTraceName() {
  const std::time_t now = std::time(nullptr);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
  return std::string("PII-") + date + ".log";
}

// The first of `lines` that `text` lacks after the lines before it; empty when all are there
// in order.
inline std::string MissingInOrder(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = text.find(line, at);
    if (found == std::string::npos) return line;
    at = found + line.size();
  }
  return {};
}

}  // namespace disk_test
