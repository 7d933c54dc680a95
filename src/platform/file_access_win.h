// The conversions that the Windows side of the platform services shares: paths arrive as
// UTF-8 and go to the W calls as UTF-16; failures leave as errno values.
#pragma once

#include <string>

namespace lf {

// `path` as UTF-16. False with errno EILSEQ when it is not UTF-8, EINVAL when it holds a NUL
// (the system would see a shorter path).
bool WidePath(const std::string& path, std::wstring& wide);
// `wide` as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8Of(const std::wstring& wide);
// The errno value nearest to a system error code (GetLastError()).
int ErrnoOf(unsigned long systemError);

}  // namespace lf
