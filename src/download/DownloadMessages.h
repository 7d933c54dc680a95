// Fixed log texts of the download thread, shared by the code and its tests.
#pragma once

#include <cstdint>
#include <string>

namespace download_messages {

// A reply that does not fit what is known of the file; nothing of it reaches the disk.
// Followed by the URL, the status and the reason below.
inline constexpr char kRefused[] = "reply refused, file left as it was : ";
inline constexpr char kWrongRange[] = "range reply not at the byte asked for";
inline constexpr char kOtherTotal[] = "total differs from the known size";
inline constexpr char kOtherLength[] = "length differs from the known size";
inline constexpr char kNoLength[] = "whole file without a length while bytes are on disk";
inline constexpr char kShorter[] = "whole file shorter than the bytes on disk";
inline constexpr char kWebPage[] = "a web page for a file that is none";
inline constexpr char kNotSatisfied[] = "range not satisfiable, total differs from the file";
inline constexpr char kStatus[] = "status that brings no file";

inline std::string Refused(const std::string& url, long status, const char* reason) {
  return kRefused + url + ", status " + std::to_string(status) + ", " + reason;
}

// A transfer that brought no byte for the stall limit; followed by the URL and the limit.
inline constexpr char kStalled[] = "transfer silent, abandoned for a new connection : ";

inline std::string Stalled(const std::string& url, long long limitMs) {
  return kStalled + url + ", no byte for " + std::to_string(limitMs) + " ms";
}

// The resume record could not be kept on disk while the download runs (warning, once until a
// keep succeeds again); followed by the record's path.
inline constexpr char kKeepFailed[] = "Fail to keep the resume record : ";

// A complete file whose bytes are not the ones the configuration's sha256 names. The first
// time it is deleted and fetched again (warning); the second time the download fails (error).
inline constexpr char kDigestRetry[] = "sha256 differs, file deleted and fetched again : ";
inline constexpr char kDigestFailed[] = "sha256 differs again, download failed : ";

// Followed by the file's name, what the configuration expects and what the bytes gave.
inline std::string DigestLine(const char* prefix, const std::string& file,
                              const std::string& expected, const std::string& actual) {
  return prefix + file + ", expected " + expected + ", got " + actual;
}

// A file of the list that cannot be opened for appending: its local path, then errno twice.
inline constexpr char kOpenFailed[] = "fail to open file : %s, error : %d, last error:%d";
// The wait on the transfers failed: its result, then errno.
inline std::string WaitFailed(int result, int error) {
  return "SelectCURLM Error (" + std::to_string(result) +
         "), System Code : " + std::to_string(error);
}

// The digest cannot be computed at all.
inline constexpr char kNoDigestContext[] = "sha256: no digest context";
inline constexpr char kDigestInitFailed[] = "sha256: digest init failed";

}  // namespace download_messages
