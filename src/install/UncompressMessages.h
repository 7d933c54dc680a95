// Fixed log texts of the extraction worker, shared by the code and its tests.
#pragma once

namespace uncompress_msg {

// The read-only size pass.
inline constexpr const char* kSizeOpen = "Failed to open compressed file";
inline constexpr const char* kSizeInfo = "Fail to get compressed file information";
inline constexpr const char* kSizeEntryInfo =
    "Fail to get compressed file information for calculating size";

// Extraction of one archive.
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

// Joining numbered volumes; followed by the volume's path.
inline constexpr const char* kJoinOpen = "Fail to open volume for joining : ";
inline constexpr const char* kJoinCopy = "Fail to append volume for joining : ";

// The message key of a completion after which an archive could not be extracted.
inline constexpr const char* kFailedKey = "E_UNEXPECTED";

}  // namespace uncompress_msg
