// Fixed texts of the game configuration loader, shared by the code and its tests.
#pragma once

namespace game_config_messages {

inline constexpr const char* kGetFailed = "Fail to get game configuration information.";
inline constexpr const char* kLoadFailed = "Fail to load game configuration information.";
// A download file whose URL gives no name the file could be saved under; the URL follows.
inline constexpr const char* kNoFileName = "No local file name in the url of a download file : ";
// A download file whose sha256 attribute is not 64 hexadecimal digits; the URL follows.
inline constexpr const char* kBadSha256 =
    "The sha256 of a download file is not 64 hexadecimal digits : ";
// Reading the interval answer: a member that is absent or of a type that does not convert.
inline constexpr const char* kNotInt = "Type is not convertible to int";
inline constexpr const char* kNotString = "Type is not convertible to string";

}  // namespace game_config_messages
