// The SHA-256 digest of a file's bytes, fed as they come. Its `_openssl` and `_win` (CryptoAPI)
// files are the only ones that name a hashing library.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace lf {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, size_t length);
  // The digest as 64 lowercase hexadecimal digits; the object starts again empty.
  std::string HexDigest();
  void Reset();

  // 64 hexadecimal digits, either case.
  static bool IsHexDigest(const std::string& text);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lf
