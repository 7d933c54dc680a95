// Fixed texts of the report protocol (log lines, seed types), shared by the code and its tests.
#pragma once

namespace report_messages {

// Seed types of the statistics service, as the game configuration names them.
inline constexpr const char* kGetSeedKey = "getseedkey";
inline constexpr const char* kPostStart = "poststart";
inline constexpr const char* kPostSeed = "postseed";
inline constexpr const char* kPostEnd = "postend";

inline constexpr const char* kNoKeyUrl = "Fail to find url for get seed key";  // warning
inline constexpr const char* kNoKeyAddress = "Can't request download status key";
inline constexpr const char* kKeyRequestFailed = "Fail to request download status key";
inline constexpr const char* kKeyInvalidResponse =
    "Fail to get download status key(Invalid response)";
inline constexpr const char* kKeyInvalidResult = "Fail to get download status key(Invalid result)";
inline constexpr const char* kInsufficientKey = "Insufficient key";
// Followed by the seed type.
inline constexpr const char* kNoSeedUrl = "Fail to find seed url for ";
inline constexpr const char* kNoSeedUrlOnEnding = "Fail to find seed url for postseed on ending";
inline constexpr const char* kCryptFailed = "Fail to crypt seed data";
inline constexpr const char* kReportFailed = "Fail to report download status. canConnectAvailable";
// Followed by the answer.
inline constexpr const char* kInvalidSeedResponse = "Invalid seed response : ";
inline constexpr const char* kInvalidSeedResult = "Invalid seed result";

// The interval answer (seconds) and what was used instead; a warning.
inline constexpr const char* kIntervalClamped =
    "Report interval %lld s is out of range, using %lld s";

// Result messages of the end report.
inline constexpr const char* kSuccess = "success";
inline constexpr const char* kCanceled = "canceled";

}  // namespace report_messages
