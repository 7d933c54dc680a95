/*
 * Points HOME and the XDG data, config and cache variables at folders created inside the sandbox,
 * and TearDown puts each variable back as it was.
 */
#include <cstdlib>
#include <filesystem>

#include "WindowSandbox.h"

namespace ui_test {

void WindowSandboxTest::SetUp() {
  const std::pair<const char*, std::string> vars[] = {
      {"HOME", sandbox_.File("home")},
      {"XDG_DATA_HOME", sandbox_.File("home/.local/share")},
      {"XDG_CONFIG_HOME", sandbox_.File("home/.config")},
      {"XDG_CACHE_HOME", sandbox_.File("home/.cache")},
  };
  for (const auto& [name, value] : vars) {
    const char* old = std::getenv(name);
    // A variable absent before the test is saved as nullopt, so TearDown unsets it rather than
    // setting it empty.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    std::filesystem::create_directories(value);
    setenv(name, value.c_str(), 1);
  }
}

void WindowSandboxTest::TearDown() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  saved_.clear();
}

}  // namespace ui_test
