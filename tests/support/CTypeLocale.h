// Switching the C library's character encoding for one test.
#pragma once

#include <clocale>
#include <string>

namespace test_support {

// Sets LC_CTYPE while it lives and puts the previous setting back; ok() is false when the
// locale is not installed (the setting then stays as it was).
class CTypeLocale {
 public:
  explicit CTypeLocale(const char* name) : saved_(std::setlocale(LC_CTYPE, nullptr)) {
    ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~CTypeLocale() { std::setlocale(LC_CTYPE, saved_.c_str()); }
  CTypeLocale(const CTypeLocale&) = delete;
  CTypeLocale& operator=(const CTypeLocale&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

}  // namespace test_support
