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

// Why a POST over WinHTTP failed, with the system's error code: kept with the client for a
// debugger, never logged (the report protocol logs its own line).
inline constexpr const char* kFailedOpen = "FAILED WinHttpOpen[%d]";
inline constexpr const char* kFailedQueryOption = "FAILED WinHttpQueryOption[%d]";
inline constexpr const char* kFailedSetTimeouts = "FAILED WinHttpSetTimeouts[%d]";
inline constexpr const char* kFailedConnect = "FAILED WinHttpConnect[%d]";
inline constexpr const char* kFailedOpenRequest = "FAILED WinHttpOpenRequest[%d]";
inline constexpr const char* kFailedSetOption = "FAILED WinHttpSetOption[%d]";
inline constexpr const char* kFailedSendRequest = "FAILED WinHttpSendRequest[%d]";
inline constexpr const char* kFailedReceiveResponse = "FAILED WinHttpReceiveResponse[%d]";
inline constexpr const char* kFailedQueryHeaders = "FAILED WinHttpQueryHeaders[%d]";
inline constexpr const char* kFailedQueryDataAvailable = "FAILED WinHttpQueryDataAvailable[%d]";
inline constexpr const char* kFailedReadData = "FAILED WinHttpReadData[%d]";
// A body shorter than its Content-Length: the bytes received, then the length promised.
inline constexpr const char* kFailedShortBody = "FAILED Response body is %llu of %llu bytes";
inline constexpr const char* kFailedUnexpected =
    "RequestResponse() Unexpected Exception Occurred [%d]";
inline constexpr const char* kCombineStringError = "CombineString Error";

// Result messages of the end report.
inline constexpr const char* kSuccess = "success";
inline constexpr const char* kCanceled = "canceled";

}  // namespace report_messages
