// What a call throws, as text, for tests that compare fixed error messages.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace test_support {

// The message of the std::runtime_error that `call` throws; empty when it throws none. Any
// other exception goes on to the test.
inline std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return std::string();
}

}  // namespace test_support
