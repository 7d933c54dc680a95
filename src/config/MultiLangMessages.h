// Fixed texts of the multi-language loader, shared by the code and its tests.
#pragma once

namespace multi_lang_messages {

inline constexpr const char* kGetFailed = "Fail to get user interface information";
inline constexpr const char* kLoadFailed = "Fail to load user interface information";

}  // namespace multi_lang_messages
