// Generated file contents: deterministic for a seed, so a failing case can be run again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

// Bytes that do not compress, so archives keep their size and a block written twice or out of
// order shows.
inline std::string NoiseBytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

// Lines of text that compress well.
inline std::string TextBytes(size_t size, unsigned seed) {
  std::string text;
  for (unsigned line = seed; text.size() < size; ++line) {
    text += "line " + std::to_string(line * 7919 % 1000) + " of the game data\n";
  }
  text.resize(size);
  return text;
}

}  // namespace test_support
