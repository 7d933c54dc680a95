// A strict reader of desktop entry files for tests, written from the desktop entry rules
// independently of the writer: string values are unescaped first, then field codes are expanded
// over the whole Exec value (as desktops do, quotes or not), then the value is split into
// arguments. Anything a desktop could read differently from what was meant is an error: an
// unknown line, a repeated key, a field code, or a reserved character outside quotes.
#pragma once

#include <fstream>
#include <map>
#include <string>
#include <vector>

struct DesktopEntry {
  bool ok = false;
  std::string error;
  std::map<std::string, std::string> keys;
};

struct ExecLine {
  bool ok = false;
  std::string error;
  std::vector<std::string> argv;
};

inline std::string UnescapeDesktopString(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        out += '\\';
        out += value[i];
        break;
    }
  }
  return out;
}

inline DesktopEntry ReadDesktopEntry(const std::string& path) {
  DesktopEntry entry;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    entry.error = "cannot open";
    return entry;
  }
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      if (inGroup || line != "[Desktop Entry]") {
        entry.error = "unexpected group: " + line;
        return entry;
      }
      inGroup = true;
      continue;
    }
    const size_t eq = line.find('=');
    if (!inGroup || eq == std::string::npos || eq == 0) {
      entry.error = "not a key line: " + line;
      return entry;
    }
    const std::string key = line.substr(0, eq);
    if (!entry.keys.emplace(key, UnescapeDesktopString(line.substr(eq + 1))).second) {
      entry.error = "repeated key: " + key;
      return entry;
    }
  }
  entry.ok = inGroup;
  if (!inGroup) entry.error = "no [Desktop Entry] group";
  return entry;
}

inline ExecLine SplitExec(const std::string& value) {
  ExecLine exec;
  std::string expanded;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      expanded += value[i];
    } else if (i + 1 < value.size() && value[i + 1] == '%') {
      expanded += '%';
      ++i;
    } else {
      exec.error = "field code in Exec: " + value.substr(i, 2);
      return exec;
    }
  }
  static const std::string kReserved = "\"'\\><~|&;$*?#()`";
  std::string current;
  bool inArgument = false;
  for (size_t i = 0; i < expanded.size(); ++i) {
    const char c = expanded[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inArgument) exec.argv.push_back(current);
      current.clear();
      inArgument = false;
    } else if (c == '"') {
      inArgument = true;
      for (++i;; ++i) {
        if (i >= expanded.size()) {
          exec.error = "unterminated quote";
          return exec;
        }
        if (expanded[i] == '"') break;
        if (expanded[i] == '\\') {
          if (i + 1 >= expanded.size() ||
              std::string("\"`$\\").find(expanded[i + 1]) == std::string::npos) {
            exec.error = "stray backslash in quotes";
            return exec;
          }
          ++i;
        }
        current += expanded[i];
      }
    } else if (kReserved.find(c) != std::string::npos) {
      exec.error = std::string("reserved character outside quotes: ") + c;
      return exec;
    } else {
      inArgument = true;
      current += c;
    }
  }
  if (inArgument) exec.argv.push_back(current);
  exec.ok = !exec.argv.empty();
  if (!exec.ok) exec.error = "empty Exec";
  return exec;
}
