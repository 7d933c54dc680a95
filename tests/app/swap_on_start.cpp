// Preloaded into the program under test, it plays someone who replaces a checked installer at
// the worst moment: once the program has checked the file and forked the process that starts
// it, that process enters the installer's folder, and right then LF_SWAP_FROM is renamed over
// LF_SWAP_TO. Only a chdir into LF_SWAP_TO's folder swaps, and only once.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

using ChdirFunction = int (*)(const char*);
ChdirFunction realChdir = nullptr;
const char* from = nullptr;
const char* to = nullptr;

__attribute__((constructor)) void Init() {
  realChdir = reinterpret_cast<ChdirFunction>(dlsym(RTLD_NEXT, "chdir"));
  from = getenv("LF_SWAP_FROM");
  to = getenv("LF_SWAP_TO");
}

}  // namespace

extern "C" int chdir(const char* path) {
  if (from != nullptr && to != nullptr && path != nullptr) {
    const size_t n = strlen(path);
    if (strncmp(to, path, n) == 0 && to[n] == '/' && strchr(to + n + 1, '/') == nullptr) {
      rename(from, to);
    }
  }
  return realChdir != nullptr ? realChdir(path) : -1;
}
