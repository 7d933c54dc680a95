#pragma once

#include <windows.h>

namespace lf {

// Sizes cross the API as DWORD; only a 64-bit build can be handed more.
template <typename Size>
bool FitsDword(Size value) {
  if constexpr (sizeof(Size) > sizeof(DWORD)) {
    return value <= MAXDWORD;
  } else {
    return true;
  }
}

}  // namespace lf
