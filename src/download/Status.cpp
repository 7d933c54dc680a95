#include "download/Status.h"

#include <limits>

namespace {

// floor(rest * 1000 / divisor) for rest < divisor, one decimal digit at a time by repeated
// modular addition, so that no product can wrap whatever the values.
uint64_t Thousandths(uint64_t rest, uint64_t divisor) {
  uint64_t result = 0;
  for (int digit = 0; digit < 3; ++digit) {
    uint64_t quotient = 0;
    uint64_t remainder = 0;
    for (int k = 0; k < 10; ++k) {
      if (remainder >= divisor - rest) {
        remainder -= divisor - rest;
        ++quotient;
      } else {
        remainder += rest;
      }
    }
    result = result * 10 + quotient;
    rest = remainder;
  }
  return result;
}

}  // namespace

int Status::Percent() const {
  if (totalSize == 0) return 0;
  const double percent =
      static_cast<double>(totalDownloaded) / static_cast<double>(totalSize) * 100.0;
  // More downloaded than announced must not overflow the conversion.
  if (percent >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  return static_cast<int>(percent);
}

uint64_t Status::RemainingMs() const {
  if (totalSize == 0 || speed == 0 || totalDownloaded >= totalSize) return 0;
  const uint64_t remaining = totalSize - totalDownloaded;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // remaining * 1000 / speed, split so that no intermediate product wraps.
  const uint64_t whole = remaining / speed;
  const uint64_t fraction = Thousandths(remaining % speed, speed);
  if (whole > kMax / 1000 || whole * 1000 > kMax - fraction) return kMax;
  return whole * 1000 + fraction;
}
