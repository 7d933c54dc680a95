/*
 * Checks digest text by its length and by the hex value of each character.
 */
#include "download/Sha256.h"

#include "gear/text/ByteText.h"

namespace lf {

bool Sha256::IsHexDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (lf::byte_text::HexValue(c) < 0) return false;
  return true;
}

}  // namespace lf
