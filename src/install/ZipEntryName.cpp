/*
 * Turns a zip entry's stored name into UTF-8 and splits it into segments that stay below the
 * extraction folder. ToUtf8 tries the UTF-8 flag, then an Info-ZIP Unicode path field checked
 * against the raw name's CRC-32, then the host byte, and falls back to a per-byte table.
 * IsValidUtf8 gates each UTF-8 result, and Split marks a result safe only when no segment climbs
 * out or starts from a root.
 */
#include "install/ZipEntryName.h"

#include <cstdint>

#include <zlib.h>

namespace lf::zip_name {

namespace {

// Code points of the bytes 0x80 to 0xFF; the lower half is ASCII.
const uint16_t kIbm437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Covers at most three bytes, which is enough because every value passed is an ASCII byte or a
// table entry below 0x10000. Example: 0xE9 gives 0xC0|3 = 0xC3 and then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads `count` bytes at `at` as a little-endian number; the caller must make sure those bytes
// exist.
unsigned Le(std::string_view bytes, size_t at, size_t count) {
  unsigned value = 0;
  for (size_t i = 0; i < count; ++i) {
    value |= static_cast<unsigned>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// Info-ZIP's Unicode path field: version 1, the CRC-32 of the stored name, the UTF-8 name.
bool UnicodePathField(std::string_view extra, std::string_view raw, std::string* name) {
  size_t at = 0;
  // Each record is a two-byte id followed by a two-byte length. `at` never passes the end, because
  // a record whose length reaches beyond it ends the search.
  while (extra.size() - at >= 4) {
    const unsigned id = Le(extra, at, 2);
    const size_t size = Le(extra, at + 2, 2);
    if (extra.size() - at - 4 < size) return false;
    const std::string_view data = extra.substr(at + 4, size);
    at += 4 + size;
    // Records with another id, too short for the version and CRC, or of another version are passed
    // over. A matching record that fails the CRC or UTF-8 check stops the search with no name.
    if (id != 0x7075 || size < 5 || data[0] != 1) continue;
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()));
    const std::string_view unicode = data.substr(5);
    if (Le(data, 1, 4) != crc || !IsValidUtf8(unicode)) return false;
    *name = std::string(unicode.substr(0, unicode.find('\0')));
    return true;
  }
  return false;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    size_t extra = 0;
    uint32_t cp = 0;
    uint32_t min = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (bytes.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Over-long forms, surrogates and values past the last code point.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += extra + 1;
  }
  return true;
}

std::string Ibm437ToUtf8(std::string_view bytes) {
  std::string out;
  // Only a size hint: a byte converted through the table can take three bytes of output.
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    AppendUtf8(out, b < 0x80 ? b : kIbm437High[b - 0x80]);
  }
  return out;
}

std::string ToUtf8(std::string_view raw, unsigned long flags, unsigned long versionMadeBy,
                   std::string_view extra) {
  if ((flags & kUtf8Flag) != 0 && IsValidUtf8(raw)) return std::string(raw);
  // A name flagged as UTF-8 but invalid falls through to the later rules instead of being kept.
  std::string unicodePath;
  if (UnicodePathField(extra, raw, &unicodePath)) return unicodePath;
  const unsigned long host = versionMadeBy >> 8;
  if ((host == 3 || host == 19) && IsValidUtf8(raw)) return std::string(raw);
  return Ibm437ToUtf8(raw);
}

EntryPath Split(std::string_view name) {
  EntryPath path;
  if (name.empty() || IsSeparator(name[0])) return path;
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') return path;

  std::vector<std::string> segments;
  size_t start = 0;
  // `<=` lets the text after the last separator, possibly empty, become a segment too.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view segment = name.substr(start, end - start);
    // A ".." anywhere rejects the whole name, even where earlier segments would absorb it.
    if (segment == "..") return path;
    if (!segment.empty() && segment != ".") segments.emplace_back(segment);
    start = end + 1;
  }
  if (segments.empty()) return path;

  // The raw name's last piece decides whether a file is named, because empty and "." segments were
  // already dropped. "a/b.txt" gives folders [a] and file b.txt, while "a/b/" and "a/b/." give
  // folders [a, b] and no file.
  size_t lastStart = name.size();
  while (lastStart > 0 && !IsSeparator(name[lastStart - 1])) --lastStart;
  const std::string_view last = name.substr(lastStart);
  if (!last.empty() && last != ".") {
    path.file = std::move(segments.back());
    segments.pop_back();
  }
  path.folders = std::move(segments);
  path.safe = true;
  return path;
}

}  // namespace lf::zip_name
