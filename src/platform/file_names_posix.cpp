#include "platform/file_names.h"

#include <climits>

namespace lf {

bool IsAllowedFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.size() > NAME_MAX) return false;
  for (const char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // "\" is no separator here, but a name holding one would become a path on Windows and
    // in every tool that treats it as one.
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  }
  return true;
}

}  // namespace lf
