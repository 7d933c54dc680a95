// Fixed log texts of the extraction worker, shared by the code and its tests.
#pragma once

#include <string>

namespace uncompress_messages {

// The read-only size pass.
inline constexpr const char* kSizeOpen = "Failed to open compressed file";
inline constexpr const char* kSizeInfo = "Fail to get compressed file information";
inline constexpr const char* kSizeEntryInfo =
    "Fail to get compressed file information for calculating size";

// Extraction of one archive. A line about one entry is the text, " : ", the entry's name and
// the reason in brackets (EntryLine).
inline constexpr const char* kOpen = "Fail to open compressed file for extract";
inline constexpr const char* kInfo = "Fail to get compressed file information for extract";
inline constexpr const char* kMakeDir = "Failed to make directory for extract";
inline constexpr const char* kCreateFile = "Can't create file on extracting";
inline constexpr const char* kOpenEntry = "Can't open file in compressed file";
inline constexpr const char* kWriteFile = "Can't write file on extracting";
inline constexpr const char* kNextEntry = "Fail to get next compressed file resource";
// A corrupt or truncated entry, and a checksum that does not match once an entry is read.
inline constexpr const char* kReadEntry = "Can't read file in compressed file";
inline constexpr const char* kCrcEntry = "CRC error of file in compressed file";

// A link entry that is not made; followed by its name, " -> ", its target and the reason.
inline constexpr const char* kLinkPassedOver = "Link passed over on extracting : ";

// Reasons of the entry lines.
inline constexpr const char* kWhyCrc = "CRC mismatch";
inline constexpr const char* kWhyShort = "data ends before its size";
inline constexpr const char* kWhyLong = "data runs past its size";
inline constexpr const char* kWhyHeader = "entry header unreadable";
inline constexpr const char* kWhyZip64 = "ZIP64 field too short";
inline constexpr const char* kWhyNameTooLong = "name too long";
inline constexpr const char* kWhyMethod = "encrypted, or compressed other than by deflate";
inline constexpr const char* kWhyLocalHeader = "no local header at its offset";
inline constexpr const char* kWhyLinkTooLong = "target too long";
inline constexpr const char* kWhyInflateStart = "inflate cannot start";
inline constexpr const char* kWhyInflate = "inflate: ";  // + zlib's own text
inline constexpr const char* kWhyLinkOutside = "name outside the folder";
inline constexpr const char* kWhyLinkUnreadable = "link target unreadable";
// Why a link entry is not made in the folder.
inline constexpr const char* kWhyLinkEmpty = "empty target";
inline constexpr const char* kWhyLinkAbsolute = "absolute target";
inline constexpr const char* kWhyLinkZeroByte = "target holds a zero byte";
inline constexpr const char* kWhyLinkEscapes = "target outside the folder";
inline constexpr const char* kWhyLinkFolderInTheWay = "a folder has its name";
inline constexpr const char* kWhyLinkNotMade = "links are not made on Windows";
// An entry whose name this system cannot hold (on Windows: a device name, a stream, a
// trailing dot or blank, ...), logged with kCreateFile.
inline constexpr const char* kWhyNameNotHeld = "a name this system cannot hold";

// Joining numbered volumes; followed by the volume's path.
inline constexpr const char* kJoinOpen = "Fail to open volume for joining : ";
inline constexpr const char* kJoinCopy = "Fail to append volume for joining : ";

// The message key of a completion after which an archive could not be extracted.
inline constexpr const char* kFailedKey = "E_UNEXPECTED";

inline std::string EntryLine(const char* text, const std::string& name, const std::string& why) {
  return std::string(text) + " : " + name + " (" + why + ")";
}

}  // namespace uncompress_messages
