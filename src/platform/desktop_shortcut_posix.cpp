/*
 * Linux side of the desktop shortcut: user folders come from user-dirs.dirs, and a launcher is
 * built as desktop entry text and written to the desktop. MakeDesktopShortcut reads the running
 * program from /proc/self/exe, checks the file name and finds the desktop with UserDir. It then
 * hands the text parts to WriteDesktopLauncher, which quotes each Exec argument, escapes the
 * values, and writes a temporary file that it renames over the target. Only once the file is in
 * place is it marked trusted through GIO; a failed mark is reported in the result but is not a
 * failed step.
 */
#include "platform/desktop_shortcut_posix.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <gio/gio.h>

#include "platform/app_paths.h"

namespace lf {

namespace {

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The value of one `KEY="..."` line; empty when the line is not one, or names a relative path
// (which the format does not allow).
std::string UserDirOfLine(const std::string& line, const std::string& key,
                          const std::string& home) {
  size_t i = line.find_first_not_of(" \t");
  // The key must be the whole word before '='. XDG_DESKTOP_DIR2 passes this prefix compare but
  // then meets '2' where '=' is needed, and a '#' comment line fails the compare.
  if (i == std::string::npos || line.compare(i, key.size(), key) != 0) return {};
  i = line.find_first_not_of(" \t", i + key.size());
  if (i == std::string::npos || line[i] != '=') return {};
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line[i] != '"') return {};
  std::string value;
  bool closed = false;
  for (++i; i < line.size(); ++i) {
    // A backslash keeps the next character as it is, so \" does not close the value.
    if (line[i] == '\\' && i + 1 < line.size()) {
      value += line[++i];
    } else if (line[i] == '"') {
      closed = true;
      break;
    } else {
      value += line[i];
    }
  }
  if (!closed) return {};
  static const std::string kHome = "$HOME";
  // $HOME counts only as a whole component. With home /home/u, "$HOME/Desktop/" gives
  // /home/u/Desktop, while "$HOMEX" is refused.
  if (value.compare(0, kHome.size(), kHome) == 0 &&
      (value.size() == kHome.size() || value[kHome.size()] == '/')) {
    if (home.empty()) return {};
    return WithoutTrailingSlash(home + value.substr(kHome.size()));
  }
  if (!value.empty() && value[0] == '/') return WithoutTrailingSlash(value);
  return {};
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // Repeats short writes until all the text is out, and retries a write that a signal
    // interrupted.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

const char* const kShortcutExtension = ".desktop";

std::string UserDir(const std::string& key, const std::string& fallback) {
  const std::string home = HomeDir();
  std::string configHome;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    configHome = xdg;
  } else if (!home.empty()) {
    configHome = home + "/.config";
  }
  std::string folder;
  if (!configHome.empty()) {
    std::ifstream in(WithoutTrailingSlash(configHome) + "/user-dirs.dirs");
    std::string line;
    // Every line is read and the last matching one wins; a missing file reads as no lines.
    while (std::getline(in, line)) {
      if (std::string found = UserDirOfLine(line, key, home); !found.empty()) folder = found;
    }
  }
  if (!folder.empty()) return folder;
  if (home.empty()) return {};
  return WithoutTrailingSlash(home) + "/" + fallback;
}

std::string DesktopDir() { return UserDir("XDG_DESKTOP_DIR", "Desktop"); }

std::string DownloadDir() { return UserDir("XDG_DOWNLOAD_DIR", "Downloads"); }

std::string QuoteExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    // Example: a$b%c becomes "a\$b%%c". EscapeDesktopString later doubles that backslash in the
    // Exec value.
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '%') {
      // Desktops expand field codes before they undo the quoting, even inside quotes.
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string ExecArguments(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += QuoteExecArgument(argument) + " ";
  return text;
}

bool IsDesktopEntryText(const std::string& text) {
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so UTF-8 text is kept. Tab, line feed and carriage return pass
    // because EscapeDesktopString turns them into escapes.
    if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7f) return false;
  }
  return true;
}

std::string EscapeDesktopString(const std::string& value) {
  std::string escaped;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == ' ' && i == 0) {
      escaped += "\\s";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

int WriteDesktopLauncher(const std::string& path, const std::string& name,
                         const std::string& program, const std::vector<std::string>& arguments) {
  if (path.empty() || path.back() == '/' || program.empty()) return EINVAL;
  bool writable = IsDesktopEntryText(name) && IsDesktopEntryText(program);
  for (const std::string& argument : arguments) writable = writable && IsDesktopEntryText(argument);
  if (!writable) return EINVAL;

  std::string exec = QuoteExecArgument(program);
  if (!arguments.empty()) exec += " " + ExecArguments(arguments);
  std::ostringstream entry;
  entry << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Version=1.0\n"
        << "Name=" << EscapeDesktopString(name) << "\n"
        << "Exec=" << EscapeDesktopString(exec) << "\n"
        << "Terminal=false\n";

  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  // slash 0 means a file right under "/", which needs no folder made. The errno returned is the
  // one MakeFolders set.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder, 0755)) return errno;

  std::string temp = path + ".XXXXXX";
  // mkostemp replaces XXXXXX in temp and creates a new file. The file is therefore written beside
  // the target on the same file system, and rename replaces the target in one step.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  // fchmod runs only after a full write. close runs in every case, but its errno is kept only when
  // nothing failed before it.
  if (!WriteAll(fd, entry.str()) || ::fchmod(fd, 0755) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  // On any failure the temporary file is removed, also after a failed rename, so no partly written
  // file remains.
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

std::string TrustDesktopLauncher(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean set = g_file_set_attribute_string(
      file, "metadata::trusted", "true", G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &error);
  g_object_unref(file);
  if (set) return {};
  std::string why =
      error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return why;
}

ShortcutResult MakeDesktopShortcut(const std::string& fileName,
                                   const std::vector<std::string>& arguments) {
  ShortcutResult result;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    result.failed = ShortcutStep::kInstance;
    result.code = ec.value();
    return result;
  }
  const std::string desktop = DesktopDir();
  int error = 0;
  if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." ||
      fileName == "..") {
    error = EINVAL;
  } else if (desktop.empty()) {
    error = ENOENT;
  } else {
    std::string shown = fileName;
    const std::string extension = kShortcutExtension;
    // The shown name drops .desktop only when something is left before it: "Run.desktop" shows
    // "Run", while ".desktop" stays whole.
    if (shown.size() > extension.size() &&
        shown.compare(shown.size() - extension.size(), extension.size(), extension) == 0) {
      shown.resize(shown.size() - extension.size());
    }
    error = WriteDesktopLauncher(desktop + "/" + fileName, shown, exe.string(), arguments);
  }
  if (error != 0) {
    result.failed = ShortcutStep::kSave;
    result.code = error;
    return result;
  }
  result.path = desktop + "/" + fileName;
  // Trust is asked only for a file that was written; a failed mark leaves failed at kNone.
  result.untrusted = TrustDesktopLauncher(result.path);
  return result;
}

}  // namespace lf
