// Rules for the names of zip entries: which encoding a name is in, and which names may be
// written below the extraction folder at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lf::zip_name {

// General purpose flag bit 11: the name (and comment) are UTF-8.
inline constexpr unsigned long kUtf8Flag = 1UL << 11;

bool IsValidUtf8(std::string_view bytes);
// Every byte read as IBM code page 437 (the zip format's default), written as UTF-8.
std::string Ibm437ToUtf8(std::string_view bytes);
// The raw name as UTF-8, by the first rule that holds, so that no name is lost or garbled:
// - flagged as UTF-8 and valid UTF-8: as stored;
// - an Info-ZIP Unicode path field (0x7075) in `extra` whose checksum matches the raw name
//   and whose name is valid UTF-8: that name;
// - made on a Unix-like system (high byte of `versionMadeBy` 3 or 19), whose tools store names
//   in the system's own encoding without the flag, and valid UTF-8: as stored;
// - otherwise read as IBM 437.
std::string ToUtf8(std::string_view raw, unsigned long flags, unsigned long versionMadeBy = 0,
                   std::string_view extra = {});

struct EntryPath {
  bool safe = false;                 // false: pass the entry over
  std::vector<std::string> folders;  // segments below the extraction folder
  std::string file;                  // empty when the entry names a folder only
};

// Splits a UTF-8 entry name at "/" and "\"; empty and "." segments are dropped. Not safe: a
// name that is absolute (a leading separator or a drive letter), holds a ".." segment, or
// names nothing.
EntryPath Split(std::string_view name);

// True when this system can hold every segment of `path` (from Split) as a name. Linux holds
// them all; Windows refuses what it cannot hold or would read as something else: a stream
// (":"), a trailing dot or blank, a device name ("NUL", "com1.txt"), the characters <>"|?*
// and control characters, a name too long (lf::IsAllowedFileName).
bool SystemHolds(const EntryPath& path);

}  // namespace lf::zip_name
