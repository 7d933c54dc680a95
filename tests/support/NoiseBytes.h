// Deterministic bytes that do not compress, so archives keep their size and a block written
// twice or out of order shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
