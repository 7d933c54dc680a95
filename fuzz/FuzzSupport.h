// What the fuzz targets share: starting the base library once, a quiet log,
// a private scratch folder, and no way out to the network.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <curl/curl.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/string.h>

#include "gear/log/Logger.h"

namespace fuzz {

// Every HTTP client in the process goes through a proxy on a closed loopback port, so a URL
// that an input names fails at once instead of leaving the machine.
inline void BlockNetwork() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "ftp_proxy", "FTP_PROXY"}) {
    setenv(name, "http://127.0.0.1:9", 1);
  }
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
}

inline int g_argc = 1;
inline char g_name[] = "fuzz";
inline char* g_argv[] = {g_name, nullptr};

// What the start does once the library is up; what it allocates lives until the process ends.
inline void Prepare() {
  curl_global_init(CURL_GLOBAL_ALL);
  // The log lines every refused input causes would cost more than the parsing.
  static Logger* logger = new Logger;
  logger->Open("/dev/null");
}

// Starts the base library once per process.
inline void Start() {
  static bool started = false;
  if (started) return;
  started = true;
  std::setlocale(LC_CTYPE, "");
  BlockNetwork();
  if (!wxInitialize(g_argc, g_argv)) {
    std::fprintf(stderr, "cannot start the base library\n");
    std::exit(2);
  }
  Prepare();
}

// A folder of this process's own, removed at exit.
inline const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "lf-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::exit(2);
    }
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchFolder(), ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return folder;
}

// Writes `data` to `path` whole; aborts when that fails, since no input could be tested then.
inline void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

// Bytes as wide text: UTF-8 when they are valid UTF-8, else Latin-1, so every input gives
// some text and both narrow forms are reached.
inline wxString Text(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  wxString text = wxString::FromUTF8(bytes, size);
  if (text.empty() && size) text = wxString(bytes, wxConvISO8859_1, size);
  return text;
}

}  // namespace fuzz
