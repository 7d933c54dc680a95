/*
 * Points HOME and the XDG data, config and cache folders into the fixture's sandbox for each test,
 * and restores them afterwards.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>

namespace test_support {

namespace fs = std::filesystem;

void SandboxTest::SetUp() {
  const std::pair<const char*, std::string> vars[] = {
      {"HOME", sandbox_.File("home")},
      {"XDG_DATA_HOME", sandbox_.File("home/.local/share")},
      {"XDG_CONFIG_HOME", sandbox_.File("home/.config")},
      {"XDG_CACHE_HOME", sandbox_.File("home/.cache")},
  };
  for (const auto& [name, value] : vars) {
    const char* old = std::getenv(name);
    // A saved value of \x01 marks a variable that was unset, so TearDown removes it instead of
    // setting it.
    savedEnv_.emplace_back(name, old ? old : std::string("\x01"));
    fs::create_directories(value);
    setenv(name, value.c_str(), 1);
  }
}

void SandboxTest::TearDown() {
  for (const auto& [name, value] : savedEnv_) {
    if (value == "\x01")
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  }
}

}  // namespace test_support
