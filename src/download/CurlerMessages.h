// The fixed texts of CURLer's runtime errors, shared by the code and its tests.
#pragma once

#include <string>

#include <curl/curl.h>

namespace curler_messages {

inline constexpr char kManagerInit[] = "Fail to initialize http accessor manager";
inline constexpr char kInvalidHandle[] = "Invalid handle of http accessor";
// Warning of a size query answered by a web page for a file that is none; the URL follows.
inline constexpr char kPageForSize[] = "Size query answered by a web page, size unknown : ";

inline std::string Code(CURLcode code) {
  return std::string("Invalid code of http accessor : ") + curl_easy_strerror(code) + "[" +
         std::to_string(static_cast<int>(code)) + "]";
}

inline std::string MultiCode(CURLMcode code) {
  return std::string("Invalid m code of http accessor : ") + curl_multi_strerror(code) + "[" +
         std::to_string(static_cast<int>(code)) + "]";
}

inline std::string Status(long status) {
  return "Unexpected http status code of http accessor [" + std::to_string(status) + "]";
}

inline std::string Perform(CURLMcode code, int running) {
  return std::string("Fail to perform multiple access of http : ") + curl_multi_strerror(code) +
         "[" + std::to_string(static_cast<int>(code)) + "]" +
         ", running_num : " + std::to_string(running);
}

inline std::string Select(const std::string& inner) {
  return "Fail to select multiple file descriptor : " + inner;
}

inline std::string Range(const std::string& inner, const std::string& rangeText) {
  return inner + ", range : " + rangeText;
}

}  // namespace curler_messages
