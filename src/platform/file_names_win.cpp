#include "platform/file_names.h"

#include <cstdint>
#include <cstring>

namespace lf {

namespace {

constexpr long kMaxNameUnits = 255;  // a name's length limit counts UTF-16 units

// The UTF-16 length of `text`, or -1 when it is not UTF-8 (overlong forms, surrogates and
// values past U+10FFFF are not).
long Utf16Length(const std::string& text) {
  long units = 0;
  for (size_t at = 0; at < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t extra = 0;
    uint32_t value = lead, least = 0;
    if (lead >= 0xf0 && lead < 0xf8) {
      extra = 3, value = lead & 0x07, least = 0x10000;
    } else if (lead >= 0xe0 && lead < 0xf0) {
      extra = 2, value = lead & 0x0f, least = 0x800;
    } else if (lead >= 0xc0 && lead < 0xe0) {
      extra = 1, value = lead & 0x1f, least = 0x80;
    } else if (lead >= 0x80) {
      return -1;
    }
    if (text.size() - at <= extra) return -1;
    for (size_t i = 1; i <= extra; ++i) {
      const unsigned char next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xc0) != 0x80) return -1;
      value = value << 6 | (next & 0x3f);
    }
    if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return -1;
    units += value >= 0x10000 ? 2 : 1;
    at += extra + 1;
  }
  return units;
}

// Windows opens a device for these names in every folder, whatever follows the first dot
// (blanks before it ignored).
bool IsDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$")
    return true;
  if (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0) return false;
  // COM1 to COM9, and the superscript digits 1, 2 and 3 (UTF-8 C2 B9, C2 B2, C2 B3) that
  // Windows also reads as port numbers.
  const std::string number = stem.substr(3);
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

bool IsAllowedFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || std::strchr("<>:\"/\\|?*", c)) return false;
  }
  // Windows drops a trailing dot or blank, so the file made would not have this name.
  if (name.back() == '.' || name.back() == ' ') return false;
  if (IsDeviceName(name)) return false;
  const long units = Utf16Length(name);
  return units >= 0 && units <= kMaxNameUnits;
}

}  // namespace lf
