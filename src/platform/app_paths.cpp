/*
 * Resolves the user data folder and the executable's base name in the global namespace, with its
 * own HomeDir and slash trimming kept local to this file.
 */
#include "platform/app_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// Stops at one character, so "/" stays the root instead of becoming empty.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string UserDataDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return WithoutTrailingSlash(xdg);
  std::string home = HomeDir();
  if (home.empty()) return {};
  return WithoutTrailingSlash(home) + "/.local/share";
}

std::string ExecutableBaseName() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "lanternfly";
  return exe.stem().string();
}
